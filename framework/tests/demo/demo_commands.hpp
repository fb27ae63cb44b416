#pragma once

#include <vector>

#include "plumewise/framework/command_registry.hpp"
#include "plumewise/framework/command_spec.hpp"

namespace plumewise::framework::demo {

/// The demo's commands: the group skill with add, list and remove; the group repo with list
/// (alias ls).
CommandRegistry demo_registry();

/// One global flag, --verbose (-v).
std::vector<ArgSpec> demo_global_options();

/// A command with nothing but a summary, for trying registrations beside the demo's own.
CommandEntry bare_command(std::string id);

}  // namespace plumewise::framework::demo
