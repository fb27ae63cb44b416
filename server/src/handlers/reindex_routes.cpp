/*
 * Answers a reindex request by running the reindex and turning its outcome into JSON. The route
 * decodes the body, then calls reindex_http, whose errors answer_or_refusal turns into responses.
 * A run can fail in two ways: by throwing a ServiceError, or by returning an outcome for which
 * endpoint_failure_message has a message.
 */
#include "plumewise/server/handlers/reindex_routes.hpp"

#include <string>
#include <vector>

#include "plumewise/server/startup/log_targets.hpp"
#include "handlers/route_support.hpp"
#include "plumewise/server/envelope/error_classification.hpp"
#include "plumewise/core/index/reindex.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/framework/api/json_body.hpp"

namespace plumewise::server::handlers {

namespace {

// Read so that a body of the wrong shape is refused; the run takes no selection and no force.
struct ReindexRequest {
    std::optional<std::vector<std::string>> skill_ids;
    std::optional<bool> force;
};

ReindexRequest decode_reindex_request(const framework::api::JsonFields& fields) {
    return {.skill_ids = fields.optional<std::vector<std::string>>("skillIds"),
            .force = fields.optional<bool>("force")};
}

}  // namespace

nlohmann::ordered_json reindex_http(const startup::ServerState& state) {
    core::index::ReindexOutcome outcome;
    try {
        outcome = core::index::reindex_skills_directory(state.service->reindex_resources(), std::nullopt);
    } catch (const core::ServiceError& error) {
        throw envelope::copy_service_error(error);
    }
    // A run whose skills the endpoint failed is a failed run, as on the command line.
    if (std::optional<std::string> failed = core::index::endpoint_failure_message(outcome)) {
        // Must come before the throw, which moves the text out of failed.
        core::logging::warn(startup::kServerLog, "{}", *failed);
        throw envelope::HttpApiError::service(std::move(*failed));
    }
    // The reason key is present in every answer, as null when the outcome has none. Both branches
    // of the conditional are wrapped in ordered_json because they need a common type.
    return {{"reindexed", outcome.reindexed},
            {"count", outcome.count},
            {"reason", outcome.reason ? nlohmann::ordered_json(*outcome.reason) : nlohmann::ordered_json(nullptr)}};
}

// The handler holds its own shared_ptr to the state, which keeps the state alive as long as the
// handler is.
framework::api::Handler reindex_route(const std::shared_ptr<const startup::ServerState>& state) {
    return framework::api::json_body_route<ReindexRequest>(
        {}, decode_reindex_request, [state](framework::api::Request&, ReindexRequest) {
            return answer_or_refusal([&] { return envelope::ApiResponse::ok(reindex_http(*state)).into_response(); });
        });
}

}  // namespace plumewise::server::handlers
