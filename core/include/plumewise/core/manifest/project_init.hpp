#pragma once

// `project init`: a new skill-project.toml in a folder, skill-level beside a SKILL.md and
// project-level anywhere else, from the request, SKILL.md, the caller's questions or defaults.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/errors/request_error.hpp"

namespace plumewise::core::manifest {

/// The values given; a missing one comes from SKILL.md, a question or its default.
struct ProjectInitRequest {
    std::filesystem::path folder;
    bool force = false;
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::string> author;
    std::optional<std::string> download_url;
    std::optional<std::string> skills_directory;
};

/// Where the answers come from.
struct ProjectInitQuestions {
    /// Told whether the file will be skill-level, once the folder is looked at; answers whether
    /// defaults stand in for every question.
    std::function<bool(bool skill_level)> start;
    /// The answer to `label`, `default_value` offered; none for no value.
    std::function<std::optional<std::string>(std::string_view label, const std::optional<std::string>& default_value)> ask;
    /// The version as typed, when none was given or found; blank takes 1.0.0.
    std::function<std::string()> ask_version;
};

/// What was written.
struct ProjectInitResult {
    std::string version;
    std::optional<std::string> skills_directory;
    bool skill_level = false;
};

/// Writes the folder's skill-project.toml. Throws RequestError: Config "skill-project.toml
/// already exists. Use --force to overwrite." before anything is asked, "Failed to read
/// SKILL.md: ", "Failed to parse SKILL.md frontmatter: ", "Cannot determine skill ID from current
/// directory name", "Failed to write skill-project.toml: ", "skill-project.toml validation failed
/// after creation: "; InvalidSemver for a version that is not plain semver; InvalidIdentifier
/// for a skill id that does not check. Throws what the questions throw.
ProjectInitResult init_project(const ProjectInitRequest& request, const ProjectInitQuestions& questions);

/// The value of the first frontmatter line that starts with "version:" and has one, unquoted;
/// none without a frontmatter or such a line. It also sees versions YAML does not read as text.
std::optional<std::string> scan_frontmatter_version(std::string_view skill_md);

}  // namespace plumewise::core::manifest
