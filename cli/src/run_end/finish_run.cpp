/*
 * Ends a run: it derives the exit status, the stdout line and the stderr line from the error and
 * the captured output, writes them, and leaves the process. `decide_run_ending` only computes,
 * while `finish_run` and `exit_process` do the writing and cleaning up. The process ends without
 * normal destruction, so temporary files, streams and the logger are dealt with explicitly first.
 */
#include "plumewise/cli/run_end/finish_run.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/foundation/process/interrupt_cleanup.hpp"
#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::run_end {

namespace {

// Error texts may hold bytes of any encoding (paths, program output): never fail on them.
std::string compact(const nlohmann::json& document) {
    // An indent of -1 puts the document on one line. The `replace` handler swaps invalid UTF-8 for
    // a replacement character where the default would throw.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string without_trailing_white_space(std::string_view text) {
    const std::string_view trimmed = foundation::text::trim_unicode_white_space(text);
    if (trimmed.empty()) return {};
    // Measures from the start of `text` to the end of the trimmed part, so leading white space
    // stays: for "  a \n" the length is 2 + 1, giving "  a".
    return std::string(text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size()));
}

bool is_blank(std::string_view text) { return foundation::text::trim_unicode_white_space(text).empty(); }

// `accept` reports malformed input as false instead of throwing. Empty text and two documents in a
// row are both refused.
bool is_one_json_document(std::string_view text) {
    return nlohmann::json::accept(foundation::text::trim_unicode_white_space(text));
}

bool holds_usage_error(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const framework::command::UsageError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// No error gives 0, a `CliError` its own status, a `ServiceError` 2 and anything else 1.
int exit_status_for(const std::exception_ptr& error) {
    if (!error) return 0;
    try {
        std::rethrow_exception(error);
    } catch (const json_boundary::CliError& cli_error) {
        return cli_error.exit_status();
    } catch (const core::ServiceError&) {
        return 2;
    } catch (...) {
        return 1;
    }
}

// Needs a real error: a null pointer must not be rethrown.
std::string error_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string lifecycle_failure_json(std::string_view error_text, bool global_scope, bool dry_run) {
    return compact({{"changes", nlohmann::json::array()},
                    {"diagnostics", nlohmann::json::array({std::string(error_text)})},
                    {"dry_run", dry_run},
                    {"outcome", "failed"},
                    {"retained", nlohmann::json::array()},
                    {"scope", global_scope ? "global" : "project"},
                    {"targets", nlohmann::json::array()}});
}

std::string command_failure_json(std::string_view error_text) {
    return compact({{"error", {{"message", std::string(error_text)}}}, {"success", false}});
}

RunEnding decide_run_ending(const std::exception_ptr& error, std::string_view captured, const RunModeFlags& flags) {
    RunEnding ending;
    if (!error) {
        // On success, output is handed on only in JSON mode and only if it is more than white
        // space; otherwise the ending stays empty.
        if (flags.json_mode && !is_blank(captured)) ending.output_line = without_trailing_white_space(captured);
        return ending;
    }

    ending.status = exit_status_for(error);
    const std::string text = error_text(error);
    if (flags.json_mode) {
        // A body may have printed its own complete document before failing, and that one is kept.
        // Captured text such as "Working..." is no JSON document, so a failure document takes its
        // place.
        if (is_one_json_document(captured)) {
            ending.output_line = without_trailing_white_space(captured);
        } else if (flags.lifecycle_command) {
            ending.output_line = lifecycle_failure_json(text, flags.global_scope, flags.dry_run);
        } else {
            ending.output_line = command_failure_json(text);
        }
        // A lifecycle command's document carries the failure; nothing more is said.
        if (!flags.lifecycle_command) ending.error_line = "Error: " + text;
        return ending;
    }
    // The framework has already printed the usage failure.
    if (!holds_usage_error(error)) ending.error_line = "Error: " + text;
    return ending;
}

void finish_run(const std::exception_ptr& error, std::string_view captured, const RunModeFlags& flags) {
    // Comes first, so an interrupted run ends as interrupted and reports no result.
    foundation::process::end_by_the_interrupt_if_one_came();
    const RunEnding ending = decide_run_ending(error, captured, flags);
    if (ending.output_line) output::print_line(*ending.output_line);
    // Stdout is flushed before the error line is written, so the result comes out ahead of it.
    output::flush_standard_streams();
    if (ending.error_line) output::write_stderr_line(*ending.error_line);
    exit_process(ending.status);
}

void exit_process(int status) {
    // Checked again, as an interrupt may have come while the ending was being written.
    foundation::process::end_by_the_interrupt_if_one_came();
    // What the run still holds is not destroyed, so its scratch goes here.
    foundation::files::remove_folders_left_at_end();
    foundation::files::remove_temp_files_left_at_end();
    output::flush_standard_streams();
    if (const auto logger = spdlog::default_logger()) logger->flush();
    // `_Exit` runs no destructors and no `atexit` handlers and need not flush streams, so any
    // cleanup has to stand above this line.
    std::_Exit(status);
}

}  // namespace plumewise::cli::run_end
