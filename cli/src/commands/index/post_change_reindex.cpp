/*
 * Turns the result of a reindex that follows a lifecycle command into either a document entry or
 * printed lines. Both forms test the states in the same order: not run, then failed, then what the
 * outcome says. The two auto_reindex functions run the core reindex and pass its result straight
 * to one of these forms, while print_reindex_outcome makes text from a finished entry.
 */
#include "commands/index/post_change_reindex.hpp"

#include <string>

#include "commands/index/rebuild.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::index {

namespace {

std::string failure_text(std::string_view operation, std::string_view error) {
    return "auto-reindex after '" + std::string(operation) + "' failed: " + std::string(error);
}

}  // namespace

output::LifecycleIndexResult lifecycle_index_result(std::string_view operation,
                                                    const core::project_apply::PostChangeReindex& reindex) {
    if (reindex.not_run) return output::LifecycleIndexResult::skipped(*reindex.not_run);
    // A failure can come without an outcome, and the count is then 0.
    const std::size_t count = reindex.outcome ? reindex.outcome->count : 0;
    if (reindex.failure) {
        return output::LifecycleIndexResult{.outcome = "failed", .count = count, .diagnostic = failure_text(operation, *reindex.failure)};
    }
    // With neither not_run nor failure set, the outcome must be present, since it is read here
    // without a further test; print_reindex_notice relies on the same rule.
    return output::LifecycleIndexResult{.outcome = reindex.outcome->reindexed ? "succeeded" : "skipped",
                                        .count = count,
                                        .diagnostic = reindex.outcome->reason};
}

void print_reindex_notice(std::string_view operation, const core::project_apply::PostChangeReindex& reindex) {
    if (reindex.not_run) return;
    if (reindex.failure) {
        output::print_remark_line("[WARNING] Auto-reindex after '" + std::string(operation) + "' failed: " + *reindex.failure);
    } else if (!reindex.outcome->reindexed) {
        const std::string line = skipped_reindex_line(*reindex.outcome);
        if (output::is_machine_output()) {
            output::print_remark_line(line);
        } else {
            output::print_line(line);
        }
    }
}

output::LifecycleIndexResult auto_reindex_after_change(std::string_view operation, const core::service::PlumewiseService& service,
                                                       const ReindexRequest& request) {
    return lifecycle_index_result(operation, core::project_apply::reindex_after_change(service, request));
}

void auto_reindex_with_notice(std::string_view operation, const core::service::PlumewiseService& service,
                              const ReindexRequest& request) {
    print_reindex_notice(operation, core::project_apply::reindex_after_change(service, request));
}

void print_reindex_outcome(const output::LifecycleIndexResult& result) {
    // The state travels as text, so these words must match the ones lifecycle_index_result writes;
    // any other value is reported as skipped.
    if (result.outcome == "succeeded") {
        output::print_line("   Indexed " + std::to_string(result.count) + " skill(s)");
    } else if (result.outcome == "failed") {
        // The fallback serves entries built elsewhere, as lifecycle_index_result gives each
        // failure a diagnostic.
        output::print_remark_line(output::format_warning_line(result.diagnostic.value_or("derived indexing failed")));
    } else {
        output::print_line("   Indexing skipped: " + result.diagnostic.value_or("not requested"));
    }
}

}  // namespace plumewise::cli::index
