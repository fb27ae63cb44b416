/*
 * Runs one command line from arguments to finished command. Categorized top-level help is answered
 * before parsing; everything else goes through the parser, whose outcome is help, a version text,
 * a failure or a matched command. A matched command is looked up in the registry, validated and
 * given a run context that shares the application's capture buffer and services. Failures leave as
 * exceptions, so the closing step that may show an update notice is reached only by runs that
 * succeed.
 */
#include "plumewise/framework/app/app.hpp"

#include <utility>

#include "app/app_run_context.hpp"
#include "plumewise/framework/log/framework_log.hpp"
#include "plumewise/framework/help/help_text.hpp"
#include "plumewise/framework/help/top_level_help.hpp"
#include "app/update_notice.hpp"
#include "plumewise/framework/help/version_text.hpp"
#include "plumewise/foundation/platform/process_command_line.hpp"
#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/command/framework_error.hpp"
#include "plumewise/framework/parser/parse_command_line.hpp"
#include "plumewise/framework/parser/validation.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::app {

namespace {

// The first element is the program name, so fewer than two means that nothing was asked for. Only
// the first argument counts: `app serve --help` is left to the parser.
bool asks_for_top_level_help(const std::vector<std::string>& args) {
    return args.size() < 2 || args[1] == "--help" || args[1] == "-h";
}

// Not foundation::text::trim_ascii_white_space: the start of the text keeps its blanks.
std::string trimmed_end(std::string text) {
    // A text of blanks alone has no last visible character and becomes empty. Trimming the end
    // lets the line break added on output be the only one.
    const std::size_t end = text.find_last_not_of(" \t\n\r\f\v");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// Prints the whole error first, because the exception carries only its message.
[[noreturn]] void fail_with_usage(const command::FrameworkError& error) {
    command::print_framework_error(error);
    throw command::UsageError(error.message);
}

}  // namespace

// The about block's name wins over the configured one. The version falls back separately, so an
// about block without a version still shows the configured version.
std::string App::version_text() const {
    const std::string& name = about_ ? about_->name : name_;
    const std::string& version = about_ && about_->version ? *about_->version : version_;
    return help::format_version_text(name, version, git_sha_);
}

const command::CommandEntry* App::find_command(const std::vector<std::string>& segments) const {
    return registry_->find_command(segments);
}

void App::run(const std::vector<std::string>& args) const {
    // Without a categorized entry, even a bare call or `--help` goes on to the parser and is
    // answered from its outcome.
    if (asks_for_top_level_help(args) && help::has_categorized_top_level_entry(*registry_)) {
        const std::string help = help::render_top_level_help({.registry = *registry_,
                                                              .global_options = global_options_,
                                                              .env_vars = env_vars_,
                                                              .about = about_,
                                                              .version_text = version_text(),
                                                              .program = foundation::platform::process_program_word().value_or("<program>")});
        append_captured_line(capture_.get(), trimmed_end(help));
        finish_successfully(args);
        return;
    }

    parser::ParseOutcome outcome = parser::parse_command_line(parser_, *registry_, args, global_options_, suggestions_);
    if (auto* help = std::get_if<parser::ParseOutcome::Help>(&outcome.value)) {
        append_captured_line(capture_.get(), trimmed_end(help::render_help(parser_, help->chain, help->long_help)));
    } else if (auto* version = std::get_if<parser::ParseOutcome::Version>(&outcome.value)) {
        append_captured_line(capture_.get(), trimmed_end(std::move(version->text)));
    } else if (auto* failed = std::get_if<parser::ParseOutcome::Failed>(&outcome.value)) {
        // An E001 failure whose first argument is `chat` gets an error of its own, ahead of the
        // general usage failure.
        if (failed->error.code == "E001" && args.size() > 1 && args[1] == "chat") throw command::AppError::chat_feature_disabled();
        fail_with_usage(failed->error);
    } else {
        // The three other outcomes are handled above. A further alternative added to the variant
        // without a branch here would make std::get throw.
        auto& matched = std::get<parser::ParseOutcome::Matched>(outcome.value);
        run_matched(matched.path, std::move(matched.command_args), matched.global_args);
    }
    finish_successfully(args);
}

void App::run_matched(const std::vector<std::string>& path, spec::ValidatedArgs command_args,
                      const spec::ValidatedArgs& global_args) const {
    // The parser offers `version` as a top-level subcommand when the application has none.
    if (path.size() == 1 && path.front() == "version" && !registry_->contains_command("version")) {
        // "unknown" is the name the builder starts with, so it shows that none was set. The
        // version is printed all the same.
        if (name_ == "unknown") log::log_warning(log::kAppLogTarget, "version called but with_version() was not configured");
        append_captured_line(capture_.get(), version_text());
        return;
    }

    const command::CommandEntry* entry = nullptr;
    // A path of one word is looked up by key and a longer one by its segments. A miss is reported
    // differently too: command_not_found for the first, a printed E012 usage error for the second.
    if (path.size() <= 1) {
        const std::string key = path.empty() ? std::string() : path.front();
        entry = registry_->get_command(key);
        if (entry == nullptr) throw command::AppError::command_not_found(key);
    } else {
        entry = registry_->find_command(path);
        if (entry == nullptr) {
            fail_with_usage(command::FrameworkError{.message = "nested command '" + foundation::text::join(path, "/") + "' not found",
                                                    .hint = "Use --help to see available commands",
                                                    .detail = std::nullopt,
                                                    .code = "E012",
                                                    .category = command::ErrorCategory::Parse});
        }
    }

    // All errors found are printed together before the throw, and the handler never sees arguments
    // that failed.
    if (const std::vector<command::FrameworkError> errors = parser::validate_args(command_args, *entry); !errors.empty()) {
        command::print_framework_errors(errors);
        throw command::UsageError("validation failed");
    }
    // The context refers to `global_args`, which lives in the parse outcome held by run(), so a
    // handler must not keep the context beyond its call.
    AppRunContext context(registry_, capture_, global_args, services_);
    entry->handler->run(std::move(command_args), context);
}

// A null notice means that the builder did not set up update notices for this application.
void App::finish_successfully(const std::vector<std::string>& args) const {
    if (notice_) show_update_notice(*notice_, args);
}

}  // namespace plumewise::framework::app
