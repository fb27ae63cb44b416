/*
 * Builds a command handler that holds only a command line and, whenever it is run, throws a
 * not-available error made from it.
 */
#include "builtins/pending_handler.hpp"

#include <utility>

#include "plumewise/framework/command/app_errors.hpp"

namespace plumewise::framework::builtins {

namespace {

class PendingHandler final : public command::CommandHandler {
public:
    explicit PendingHandler(std::string command_line) : command_line_(std::move(command_line)) {}

    // Neither the arguments nor the context is touched, so a call leaves no output or result
    // behind.
    void run(spec::ValidatedArgs, command::RunContext&) override { throw command::AppError::not_available(command_line_); }

private:
    std::string command_line_;
};

}  // namespace

std::shared_ptr<command::CommandHandler> pending_handler(std::string command_line) {
    return std::make_shared<PendingHandler>(std::move(command_line));
}

}  // namespace plumewise::framework::builtins
