/*
 * Runs the reindex that follows a change and reports the result as data: a reason it did not run,
 * an outcome with an optional failure message, or a failure alone if an exception derived from
 * `std::exception` was thrown.
 */
#include "plumewise/core/project_apply/post_change_reindex.hpp"

#include <exception>
#include <utility>

#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::project_apply {

namespace {

/// Why the reindex does not run, or none when it should.
std::optional<std::string> reason_not_to_run(const service::PlumewiseService& service, const ReindexRequest& request) {
    // The order decides which reason is reported. `skip` wins even over an explicit `reindex`, and
    // a missing embedding setup stops both, while `reindex` overrides a disabled `auto_reindex`.
    if (request.skip) return "disabled by --no-reindex";
    if (!service.config().embedding) return "no embedding provider configured";
    if (!request.reindex && !request.auto_reindex) return "automatic indexing is disabled";
    return std::nullopt;
}

}  // namespace

PostChangeReindex reindex_after_change(const service::PlumewiseService& service, const ReindexRequest& request) {
    if (std::optional<std::string> reason = reason_not_to_run(service, request)) {
        return PostChangeReindex{.not_run = std::move(reason)};
    }
    try {
        index::ReindexOutcome outcome = index::reindex_skills_directory(service.reindex_resources(), std::nullopt);
        // The message is taken before `outcome` is moved into the result.
        std::optional<std::string> failed = index::endpoint_failure_message(outcome);
        return PostChangeReindex{.outcome = std::move(outcome), .failure = std::move(failed)};
    } catch (const std::exception& error) {
        return PostChangeReindex{.failure = error.what()};
    }
}

}  // namespace plumewise::core::project_apply
