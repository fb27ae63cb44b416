/*
 * Prints the completion script for the shell named in the arguments. The shell name is settled
 * first, then the registry becomes a word tree, the tree becomes a script, and the script is
 * checked as UTF-8 before any of it is printed.
 */
#include <system_error>

#include "plumewise/framework/command/builtin_args.hpp"
#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/completion/completion.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::completion {

namespace {

class CompletionHandler final : public command::CommandHandler {
public:
    explicit CompletionHandler(std::string app_name) : app_name_(std::move(app_name)) {}

    void run(spec::ValidatedArgs args, command::RunContext& context) override {
        // A missing argument becomes an empty name, which `shell_from_name` does not know, so it
        // ends in the same error as a misspelled shell.
        const std::string shell_name = command::text_arg(args, "shell").value_or("");
        const std::optional<Shell> shell = shell_from_name(shell_name);
        if (!shell) throw command::AppError::unsupported_shell(shell_name);

        const std::string script = completion_script(*shell, build_completion_tree(context.registry()), app_name_);
        if (!foundation::text::is_valid_utf8(script)) throw command::AppError::script_not_utf8("invalid UTF-8 sequence");
        // A script cut short by a full disk must not look like success; a reader that closed
        // the pipe early only wanted part of it.
        try {
            // The flush makes a write error show up inside this try block instead of after the
            // handler has returned.
            context.print_line_flush(script);
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::broken_pipe) throw;
        }
    }

private:
    std::string app_name_;
};

}  // namespace

std::shared_ptr<command::CommandHandler> completion_command_handler(std::string app_name) {
    return std::make_shared<CompletionHandler>(std::move(app_name));
}

}  // namespace plumewise::framework::completion
