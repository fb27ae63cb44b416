#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plumewise/framework/help/about_block.hpp"
#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/spec/command_spec.hpp"
#include "plumewise/framework/help/env_var_table.hpp"

namespace plumewise::framework::help {

/// What the top-level help shows.
struct TopLevelHelp {
    const command::CommandRegistry& registry;
    const std::vector<spec::ArgSpec>& global_options;
    const EnvVarTable& env_vars;
    const std::optional<AboutBlock>& about;
    std::string version_text;
    std::string program;  ///< the program word of the usage line without an about block
};

/// Whether some top-level command or group, hidden or not, has a category: only then does the
/// application answer a bare invocation and --help with the top-level help.
bool has_categorized_top_level_entry(const command::CommandRegistry& registry);

/// The header, the top-level commands and groups by category, the options and the environment
/// variables, each line ending with a line break.
std::string render_top_level_help(const TopLevelHelp& help);

}  // namespace plumewise::framework::help
