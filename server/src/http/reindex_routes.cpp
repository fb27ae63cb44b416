/*
 * Runs a reindex of the skills directory on request and reports the outcome's flag, count and
 * optional reason. The body is decoded only to check its shape and is then dropped; reindex_http
 * does the run, turns a ServiceError into an HTTP error through copy_service_error, and is called
 * inside answer_or_refusal for that reason.
 */
#include "plumewise/server/http/reindex_routes.hpp"

#include <string>
#include <vector>

#include "http/route_support.hpp"
#include "plumewise/server/http/error_classification.hpp"
#include "plumewise/core/index/reindex.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/framework/api/json_body.hpp"

namespace plumewise::server::http {

namespace {

// Read so that a body of the wrong shape is refused; the run takes no selection and no force.
struct ReindexRequest {
    std::optional<std::vector<std::string>> skill_ids;
    std::optional<bool> force;
};

ReindexRequest decode_request(const framework::api::JsonFields& fields) {
    return {.skill_ids = fields.optional<std::vector<std::string>>("skillIds"),
            .force = fields.optional<bool>("force")};
}

}  // namespace

nlohmann::ordered_json reindex_http(const ServerState& state) {
    core::index::ReindexOutcome outcome;
    try {
        outcome = core::index::reindex_skills_directory(state.service->reindex_resources(), std::nullopt);
    } catch (const core::ServiceError& error) {
        throw copy_service_error(error);
    }
    return {{"reindexed", outcome.reindexed},
            {"count", outcome.count},
            {"reason", outcome.reason ? nlohmann::ordered_json(*outcome.reason) : nlohmann::ordered_json(nullptr)}};
}

// The handler ignores the request as well as the decoded body, so on a path that carries an id,
// the id does not narrow the run.
framework::api::Handler reindex_route(const std::shared_ptr<const ServerState>& state) {
    return framework::api::json_body_route<ReindexRequest>(
        {}, decode_request, [state](framework::api::Request&, ReindexRequest) {
            return answer_or_refusal([&] { return ApiResponse::ok(reindex_http(*state)).into_response(); });
        });
}

}  // namespace plumewise::server::http
