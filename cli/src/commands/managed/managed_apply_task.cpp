/*
 * Runs an enrolment or an apply on the blocking pool and brings its result back to the command's
 * thread. The task functions gather the environment and the input, run the core and let
 * finish_apply choose text and error. run_apply_task waits for that result, prints the text and
 * then throws the error. Expected errors travel inside FinishedApply, and others through the
 * future, which is how the two are told apart.
 */
#include "commands/managed/managed_apply_task.hpp"

#include <exception>
#include <future>
#include <memory>

#include "commands/managed/managed_environment.hpp"
#include "commands/managed/managed_outcome_text.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/managed/managed_apply_run.hpp"
#include "plumewise/core/runtime/process_runtime.hpp"

namespace plumewise::cli::managed {

namespace mm = core::managed;

namespace {

// The run's own errors come back as the command's; anything else escapes to run_apply_task.
template <class Run>
FinishedApply guarded(Run run) {
    try {
        return run();
    } catch (const json_boundary::CliError&) {
        // The exception pointer keeps the error alive past this handler, so that it can be thrown
        // again on the waiting thread with its type intact.
        return {.error = std::current_exception()};
    } catch (const core::ServiceError&) {
        return {.error = std::current_exception()};
    }
}

}  // namespace

FinishedApply finish_apply(const std::optional<mm::ApplyOutcome>& outcome, bool interactive, bool json) {
    if (!outcome) {
        // Without a terminal a second apply ends silently and successfully.
        if (!interactive) return {};
        return {.text = "An apply is already running for this user; it will finish on its own."};
    }
    FinishedApply finished{.text = json ? mm::serialize_apply_outcome(*outcome).dump(2) : print_managed_outcome(*outcome)};
    // The text stays set beside the error, so an incomplete run still prints its full outcome. Two
    // failures give "the apply didn't complete: 2 problem(s)".
    if (!outcome->completed) {
        finished.error = std::make_exception_ptr(
            json_boundary::CliError::validation("the apply didn't complete: " + std::to_string(outcome->failures.size()) +
                                                " problem(s); see `plumewise managed status --report`"));
    }
    return finished;
}

FinishedApply enroll_blocking_task(bool json) {
    return guarded([&] {
        const ManagedEnvironment environment = ManagedEnvironment::from_process();
        const mm::ApplyInput input = require_managed_source(environment, true);
        // The enrolment is written first, under the lock; the run takes the lock again.
        if (!mm::prepare_enrollment(input)) return finish_apply(std::nullopt, environment.interactive, json);
        // Reached once the enrolment is written; a false result above is reported like an apply
        // that is already running.
        return finish_apply(mm::run_managed_apply(input, true), environment.interactive, json);
    });
}

FinishedApply apply_blocking_task(bool json) {
    return guarded([&] {
        const ManagedEnvironment environment = ManagedEnvironment::from_process();
        // A plain apply asks for enrolment just when the source comes from the system settings; a
        // source set by the user needs `managed enroll`.
        const mm::ApplyInput input = require_managed_source(environment, environment.settings.source_from_system);
        return finish_apply(mm::run_managed_apply(input, false), environment.interactive, json);
    });
}

void run_apply_task(std::function<FinishedApply()> task) {
    auto promise = std::make_shared<std::promise<FinishedApply>>();
    std::future<FinishedApply> result = promise->get_future();
    core::runtime::post_blocking([promise, task = std::move(task)] {
        try {
            promise->set_value(task());
        } catch (...) {
            // Hands the exception to the waiting thread, where get() throws it again.
            promise->set_exception(std::current_exception());
        }
    });
    FinishedApply finished;
    try {
        finished = result.get();
    } catch (const std::exception& error) {
        throw json_boundary::CliError::config(std::string("the apply stopped unexpectedly: ") + error.what());
    }
    // Printing comes first, because the rethrow leaves the function.
    if (finished.text) output::print_line(*finished.text);
    if (finished.error) std::rethrow_exception(finished.error);
}

}  // namespace plumewise::cli::managed
