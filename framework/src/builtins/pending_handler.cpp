#include "builtins/pending_handler.hpp"

#include <utility>

#include "plumewise/framework/app/app_errors.hpp"

namespace plumewise::framework {

namespace {

class PendingHandler final : public CommandHandler {
public:
    explicit PendingHandler(std::string command) : command_(std::move(command)) {}

    void run(ValidatedArgs, RunContext&) override { throw AppError::not_available(command_); }

private:
    std::string command_;
};

}  // namespace

std::shared_ptr<CommandHandler> pending_handler(std::string command) {
    return std::make_shared<PendingHandler>(std::move(command));
}

}  // namespace plumewise::framework
