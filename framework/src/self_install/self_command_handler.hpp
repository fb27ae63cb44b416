#pragma once

#include <functional>
#include <memory>

#include "plumewise/framework/command/command_handler.hpp"
#include "plumewise/framework/self_install/install_context.hpp"

namespace plumewise::framework::self_install {

/// What one `self` command does once its context stands; it prints through `run` and throws
/// SelfInstallError for a failure.
using SelfCommandBody = std::function<void(const SelfInstallContext& context, const spec::ValidatedArgs& args, command::RunContext& run)>;

/// A `self` command: the context of the running executable, then `body`, its SelfInstallError
/// made the framework's "<code>: <message>" failure.
std::shared_ptr<command::CommandHandler> self_command_handler(SelfCommandSettings command, SelfCommandBody body);

}  // namespace plumewise::framework::self_install
