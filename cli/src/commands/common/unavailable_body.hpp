#pragma once

#include <string>

#include "plumewise/cli/registration/command_scope.hpp"

namespace plumewise::cli {

/// The body of a declared command whose work this build does not do yet: it fails with the
/// framework's AppError NotAvailable, "'plumewise {command}' is not available yet in this
/// build", exit status 1, as the framework's own pending built-ins do, and never reports success. `command` is the command's path, for example "skill add".
CommandBody unavailable_body(std::string command);

}  // namespace plumewise::cli
