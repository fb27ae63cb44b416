#pragma once

// What every read route of the served API shares: answering its failures, and listing the
// registry with a listing failure turned into the HTTP error that answers it.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plumewise/server/envelope/api_response.hpp"
#include "plumewise/server/envelope/http_api_error.hpp"
#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/core/model/skill_definition.hpp"
#include "plumewise/framework/api/query_params.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

/// The response of `answer()`; an HttpApiError it throws answers with its own body, a refused
/// query with the plain-text refusal.
template <typename Answer>
framework::api::Response answer_or_refusal(const Answer& answer) {
    try {
        return answer();
    } catch (const envelope::HttpApiError& error) {
        return envelope::error_response(error);
    } catch (const framework::api::ApiError& rejection) {
        return rejection.response();
    }
}

/// A handler that runs `answer(state, request)`, its refusals answered as answer_or_refusal does.
template <typename Answer>
framework::api::Handler answering(const std::shared_ptr<const startup::ServerState>& state, Answer answer) {
    return [state, answer = std::move(answer)](framework::api::Request& request) {
        return answer_or_refusal([&] { return answer(*state, request); });
    };
}

/// Every skill of the service's registry, in its own order, shared rather than copied. Throws the
/// HttpApiError of a listing failure.
std::shared_ptr<const core::service::RegistryRevision> list_registry(const startup::ServerState& state);

/// Whether something is at `path`; a path that cannot be inspected counts as absent.
bool file_exists(const std::filesystem::path& path);

/// Throws 400 "Invalid skill ID format" unless `id` is a valid skill id; the reason is not told.
void require_valid_skill_id(const std::string& id);

/// The first skill whose id is `id`, byte for byte; throws 404 "Skill not found: {id}".
const core::model::SkillDefinition& find_listed_skill(const std::vector<core::model::SkillDefinition>& skills, const std::string& id);

}  // namespace plumewise::server::handlers
