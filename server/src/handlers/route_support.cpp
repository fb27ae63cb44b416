/*
 * Shared checks and lookups for the route handlers. They throw the HttpApiError that answers the
 * request, except file_exists, which reports through its return value.
 */
#include "handlers/route_support.hpp"

#include "plumewise/server/envelope/error_classification.hpp"
#include "plumewise/server/handlers/served_project.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::server::handlers {

std::shared_ptr<const core::service::RegistryRevision> list_registry(const startup::ServerState& state) {
    // A state built without a service (as tests build it) lists nothing rather than crashing.
    if (!state.service) require_served_project(startup::ServedScope::Unconfigured);
    // A null service does not get this far, because require_served_project throws for
    // Unconfigured.
    try {
        return state.service->skill_manager()->snapshot();
    } catch (const core::ServiceError& error) {
        throw envelope::copy_service_error(error);
    }
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

void require_valid_skill_id(const std::string& id) {
    try {
        core::model::validate_skill_id(id);
    } catch (const core::ServiceError&) {
        throw envelope::HttpApiError::bad_request("Invalid skill ID format");
    }
}

// The result refers into skills, so the caller must keep that vector alive while using it;
// skill_content_route holds the registry pointer for this.
const core::model::SkillDefinition& find_listed_skill(const std::vector<core::model::SkillDefinition>& skills, const std::string& id) {
    for (const core::model::SkillDefinition& skill : skills) {
        if (skill.id.str() == id) return skill;
    }
    throw envelope::HttpApiError::not_found("Skill not found: " + id);
}

}  // namespace plumewise::server::handlers
