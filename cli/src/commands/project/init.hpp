#pragma once

// `project init`: a new skill-project.toml in the current folder, skill-level beside a SKILL.md
// and project-level anywhere else, from options, SKILL.md, questions or defaults.

#include <optional>
#include <string>
#include <string_view>

#include "commands/project/options.hpp"
#include "plumewise/cli/output/console.hpp"

namespace plumewise::cli::project {

/// The body, asking its questions on `console`. Throws CliError.
void project_init_command(const ProjectInitOptions& options, output::Console& console);

/// The value of the first frontmatter line that starts with "version:" and has one, unquoted;
/// none without a frontmatter or such a line. It also sees versions YAML does not read as text.
std::optional<std::string> scan_frontmatter_version(std::string_view skill_md);

}  // namespace plumewise::cli::project
