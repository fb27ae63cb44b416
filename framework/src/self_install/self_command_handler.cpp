/*
 * Wraps the body of a `self` command as a command handler. Each run locates the running executable
 * afresh, passes that context to the body and converts its SelfInstallError for the framework.
 */
#include "self_install/self_command_handler.hpp"

#include <utility>

#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install {

namespace {

class SelfCommandHandler final : public command::CommandHandler {
public:
    SelfCommandHandler(SelfCommandSettings command, SelfCommandBody body)
        : command_(std::move(command)), body_(std::move(body)) {}

    void run(spec::ValidatedArgs args, command::RunContext& run) override {
        // This stands outside the try block, so an exception thrown while locating the executable
        // reaches the caller unconverted.
        const SelfInstallContext context = locate_running_exe(command_);
        try {
            body_(context, args, run);
        } catch (const SelfInstallError& error) {
            throw error.to_cli_error();
        }
    }

private:
    SelfCommandSettings command_;
    SelfCommandBody body_;
};

}  // namespace

std::shared_ptr<command::CommandHandler> self_command_handler(SelfCommandSettings command, SelfCommandBody body) {
    return std::make_shared<SelfCommandHandler>(std::move(command), std::move(body));
}

}  // namespace plumewise::framework::self_install
