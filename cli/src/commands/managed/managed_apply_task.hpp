#pragma once

// The blocking tasks of `managed enroll` and `managed apply`: each collects the environment,
// runs the apply on the blocking pool and hands back what the command prints and ends with.

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/managed/deployment_records.hpp"

namespace plumewise::cli::managed {

/// What an apply hands back to its command: a text printed first, then an error to end with.
struct FinishedApply {
    std::optional<std::string> text;
    std::exception_ptr error;  ///< a CliError or a core ServiceError
};

/// No outcome prints the already-running sentence only on a terminal; an outcome prints as JSON
/// or as text, and an incomplete one then ends with the Validation error.
FinishedApply finish_apply(const std::optional<core::managed::ApplyOutcome>& outcome, bool interactive, bool json);

FinishedApply enroll_blocking_task(bool json);
FinishedApply apply_blocking_task(bool json);

/// Runs `task` on the blocking pool and waits for it, then prints its text and throws its
/// error; a task that throws or is lost ends with Config "the apply stopped unexpectedly: <what>".
void run_apply_task(std::function<FinishedApply()> task);

}  // namespace plumewise::cli::managed
