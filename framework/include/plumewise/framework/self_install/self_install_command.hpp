#pragma once

#include <memory>

#include "plumewise/framework/command/command_handler.hpp"
#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/self_install.hpp"

namespace plumewise::framework::self_install {

/// The body of `self install` (and of the root `install`): installs and prints the report.
std::shared_ptr<command::CommandHandler> self_install_handler(SelfCommandSettings command, SelfInstallSettings settings);

}  // namespace plumewise::framework::self_install
