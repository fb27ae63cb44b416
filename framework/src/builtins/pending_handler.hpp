#pragma once

#include <memory>
#include <string>

#include "plumewise/framework/command/command_handler.hpp"

namespace plumewise::framework::builtins {

/// The handler of a built-in command that is declared but whose body this build does not
/// have: every call fails with AppError NotAvailable naming `command_line` (the application's
/// name and the command words).
std::shared_ptr<command::CommandHandler> pending_handler(std::string command_line);

}  // namespace plumewise::framework::builtins
