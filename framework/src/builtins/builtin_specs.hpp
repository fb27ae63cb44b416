#pragma once

#include "plumewise/framework/spec/command_spec.hpp"

namespace plumewise::framework::builtins {

// The declarations of the framework's own commands under the built-in namespace.

/// `spec`: exports the command surface.
spec::CommandSpec spec_command_spec();
/// `doctor`: runs the diagnostic checks.
spec::CommandSpec doctor_command_spec();
/// `completion`, with the hidden alias `completions`: prints a shell completion script.
spec::CommandSpec completion_command_spec();

}  // namespace plumewise::framework::builtins
