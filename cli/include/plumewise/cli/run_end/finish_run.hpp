#pragma once

// The end of every run, and the one place where an error becomes how the run ends: what still
// goes to standard output and standard error, and the exit status. In JSON mode standard output
// carries exactly one JSON document when the run failed: the command's own when it printed one,
// else a failure document built from the error.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/cli/run_end/run_mode_flags.hpp"

namespace plumewise::cli::run_end {

/// 1 or 2: the CliError's own status, 2 for a core ServiceError, 1 for every other error (usage
/// errors included).
int exit_status_for(const std::exception_ptr& error);

/// The display text of the error (what() of the outermost exception).
std::string error_text(const std::exception_ptr& error);

/// The failed lifecycle result: compact JSON, keys in ascending order.
std::string lifecycle_failure_json(std::string_view error_text, bool global_scope, bool dry_run);
/// `{"error":{"message":...},"success":false}`.
std::string command_failure_json(std::string_view error_text);

/// What finish_run prints and with which status the process ends.
struct RunEnding {
    std::optional<std::string> output_line;  ///< through the line printer
    std::optional<std::string> error_line;   ///< to standard error, after the output line
    int status = 0;

    bool operator==(const RunEnding&) const = default;
};

/// The ending of a run that succeeded (`error` null) or failed, with the text captured in JSON
/// mode (empty otherwise).
RunEnding decide_run_ending(const std::exception_ptr& error, std::string_view captured, const RunModeFlags& flags);

/// Prints the ending and ends the process with its status.
[[noreturn]] void finish_run(const std::exception_ptr& error, std::string_view captured, const RunModeFlags& flags);

/// Flushes the standard streams and the log, then ends the process at once: the shared context
/// and the worker threads are deliberately not torn down.
[[noreturn]] void exit_process(int status);

}  // namespace plumewise::cli::run_end
