/*
 * Runs one rebuild of the skill index and reports it line by line. rebuild_index picks a progress
 * mode, hands the core a callback and then decides from the outcome and the shared state what to
 * print. print_reindex_progress runs during the core's call and records that an event came and how
 * many skills there are; the closing lines depend on both values, so they are read after the call
 * has returned. The mode governs the per-skill output and the summary, while --no-progress also
 * silences the Found line and the counts.
 */
#include "commands/index/rebuild.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <limits>

#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/output/progress_line.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::index {

namespace fs = std::filesystem;

namespace {

// Rounds down: 3 of 8 gives 300 / 8 = 37. A total of 0 gives 0 instead of a division by zero, and
// so does a current value whose product with 100 would overflow.
std::size_t percentage(std::size_t current, std::size_t total) {
    if (total == 0 || current > std::numeric_limits<std::size_t>::max() / 100) return 0;
    return current * 100 / total;
}

void print_summary(const core::index::ReindexOutcome& outcome, std::size_t total,
                   std::chrono::steady_clock::duration elapsed) {
    output::print_line("Reindex completed");
    output::print_line("  Total skills: " + std::to_string(total));
    output::print_line("  Indexed/updated: " + std::to_string(outcome.count));
    output::print_line(fmt::format("  Total time: {:.2f}s", std::chrono::duration<double>(elapsed).count()));
}

// The line that tells a rebuild has finished, and how each skill fared.
void print_counts(const core::index::ReindexOutcome& outcome) {
    output::print_line(fmt::format("Index rebuilt: {} indexed, {} unchanged, {} removed, {} failed", outcome.count,
                                   outcome.unchanged, outcome.removed, outcome.failures.size()));
}

}  // namespace

ProgressMode decide_progress_mode(bool progress, bool no_progress, bool stdout_is_terminal) {
    // The order sets the precedence: --progress wins even over the environment variable, and the
    // terminal counts only when nothing else has decided.
    if (progress) return ProgressMode::Detailed;
    if (no_progress || output::no_progress_variable_set()) return ProgressMode::Quiet;
    return stdout_is_terminal ? ProgressMode::Inline : ProgressMode::Quiet;
}

void print_reindex_progress(const ReindexProgressState& state, const core::index::ReindexProgress& event) {
    state.any_event->store(true);
    state.total->store(event.total);
    // exchange returns the old value, so just the first event prints the line, even if events
    // arrive on several threads. The test is on the flag, not the mode: a rebuild made quiet by
    // the environment variable still prints it.
    if (!state.no_progress && !state.found_announced->exchange(true)) {
        output::print_line("Found " + std::to_string(event.total) + " skills to process");
    }
    if (state.detailed) {
        output::print_line("  Processing: " + event.skill_name + " (" + std::to_string(event.current) + "/" +
                           std::to_string(event.total) + ")");
    } else if (state.inline_line) {
        // Without a line end: the next one rewrites it.
        output::print_text(fmt::format("\r\x1b[KProgress: [{}/{}] ({}%)", event.current, event.total,
                                       percentage(event.current, event.total)));
    }
}

std::string skipped_reindex_line(const core::index::ReindexOutcome& outcome) {
    return "Reindex skipped: " + outcome.reason.value_or("no embedding provider configured") +
           ". Run 'plumewise cli doctor' for setup guidance.";
}

void rebuild_index(const IndexRebuildOptions& options, const core::service::PlumewiseService& service) {
    // Checked first, because decide_progress_mode would otherwise let --progress win without a
    // word.
    if (options.progress && options.no_progress) {
        throw json_boundary::CliError::validation("--progress and --no-progress cannot be used together");
    }
    // Output that is captured never reaches a terminal, whatever standard output is.
    const bool on_terminal = !output::is_machine_output() && ::isatty(STDOUT_FILENO) == 1;
    const ProgressMode mode = decide_progress_mode(options.progress, options.no_progress, on_terminal);
    const auto started = std::chrono::steady_clock::now();

    // The state is const, yet the callback can still write through its shared pointers to the
    // atomics.
    const ReindexProgressState state{.no_progress = options.no_progress,
                                     .detailed = mode == ProgressMode::Detailed,
                                     .inline_line = mode == ProgressMode::Inline};
    // The callback refers to the local state, so it must not be kept beyond this call.
    const core::index::ReindexOutcome outcome = core::index::reindex_skills_directory(
        service.reindex_resources(), options.scope.skills_dir,
        [&state](const core::index::ReindexProgress& event) { print_reindex_progress(state, event); }, options.force);

    const bool any_event = state.any_event->load();
    // The in-place line has no line end; this adds one so that the next text doesn't continue on
    // it. Without an event there is no such line to close.
    if (mode == ProgressMode::Inline && any_event) output::print_line("");
    if (!outcome.reindexed) {
        // Printed in each mode, --no-progress included, since nothing was indexed.
        output::print_line(skipped_reindex_line(outcome));
    } else if (any_event) {
        if (mode != ProgressMode::Quiet) {
            print_summary(outcome, state.total->load(), std::chrono::steady_clock::now() - started);
        }
        if (!options.no_progress) print_counts(outcome);
        // Thrown after the summary and the counts, so the user still sees how the other skills
        // fared before the command fails.
        if (std::optional<std::string> failed = core::index::endpoint_failure_message(outcome)) {
            throw core::ServiceError::custom(std::move(*failed));
        }
    } else if (!options.no_progress) {
        // No event came, so the message names the folder: the one from --skills-dir, else the
        // configured storage path.
        const fs::path walked = options.scope.skills_dir.value_or(service.config().storage_path);
        output::print_line("Found 0 skills to process");
        output::print_line("No skills found in " + walked.string());
    }
}

// --skills-dir names the folder to walk, whose own index receives its rows: the one a search
// with the same --skills-dir reads.
void index_rebuild_command(const IndexRebuildOptions& options) {
    const common::GlobalScope& scope = options.scope;
    rebuild_index(options, *options.context->service(scope.skills_dir, scope.global));
}

}  // namespace plumewise::cli::index
