#include "commands/index/post_change_reindex.hpp"

#include <exception>
#include <memory>
#include <string>

#include "commands/index/rebuild.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/index/reindex.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::cli::index {

namespace {

/// The rules both entries share: why the reindex does not run, or none when it should.
std::optional<std::string> reason_not_to_run(const core::service::PlumewiseService& service, const ReindexRequest& request) {
    if (request.skip) return "disabled by --no-reindex";
    if (!service.config().embedding) return "no embedding provider configured";
    if (!request.reindex && !request.auto_reindex) return "automatic indexing is disabled";
    return std::nullopt;
}

std::string failure_text(std::string_view operation, std::string_view error) {
    return "auto-reindex after '" + std::string(operation) + "' failed: " + std::string(error);
}

/// Runs the rebuild with its output captured, then sends each captured line on as a remark.
void rebuild_into_remarks(const core::service::PlumewiseService& service) {
    auto buffer = std::make_shared<framework::command::CaptureBuffer>();
    {
        const output::OutputScope scope(buffer);
        rebuild_index(IndexRebuildOptions{.no_progress = true}, service);
    }
    output::print_remark_lines(buffer->take());
}

}  // namespace

output::LifecycleIndexResult auto_reindex_after_change(std::string_view operation, const core::service::PlumewiseService& service,
                                                       const ReindexRequest& request) {
    if (std::optional<std::string> reason = reason_not_to_run(service, request)) {
        return output::LifecycleIndexResult::skipped(std::move(*reason));
    }
    try {
        const core::index::ReindexOutcome outcome = core::index::reindex_skills_directory(service.reindex_resources(), std::nullopt);
        if (std::optional<std::string> failed = core::index::endpoint_failure_message(outcome)) {
            return output::LifecycleIndexResult{
                .outcome = "failed", .count = outcome.count, .diagnostic = failure_text(operation, *failed)};
        }
        return output::LifecycleIndexResult{.outcome = outcome.reindexed ? "succeeded" : "skipped",
                                            .count = outcome.count,
                                            .diagnostic = outcome.reason};
    } catch (const std::exception& error) {
        return output::LifecycleIndexResult{.outcome = "failed", .count = 0, .diagnostic = failure_text(operation, error.what())};
    }
}

void auto_reindex_with_notice(std::string_view operation, const core::service::PlumewiseService& service,
                              const ReindexRequest& request) {
    if (reason_not_to_run(service, request)) return;
    try {
        if (output::is_machine_output()) {
            rebuild_into_remarks(service);
        } else {
            rebuild_index(IndexRebuildOptions{.no_progress = true}, service);
        }
    } catch (const std::exception& error) {
        output::print_remark_line("[WARNING] Auto-reindex after '" + std::string(operation) + "' failed: " + error.what());
    }
}

void print_reindex_outcome(const output::LifecycleIndexResult& result) {
    if (result.outcome == "succeeded") {
        output::print_line("   Indexed " + std::to_string(result.count) + " skill(s)");
    } else if (result.outcome == "failed") {
        output::print_remark_line(output::format_warning_line(result.diagnostic.value_or("derived indexing failed")));
    } else {
        output::print_line("   Indexing skipped: " + result.diagnostic.value_or("not requested"));
    }
}

}  // namespace plumewise::cli::index
