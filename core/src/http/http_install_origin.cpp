/*
 * Supplies two steps of an HTTP install: refusing a skill the project already has, and wrapping
 * the requested origin as the input of a resolution.
 */
#include "plumewise/core/http/http_install_origin.hpp"

#include <algorithm>
#include <utility>

#include "plumewise/core/http/http_api_error.hpp"

namespace plumewise::core::http {

// Either source is enough to refuse: a covered root in the lock or a declared dependency with the
// same id. Without a lock only the declarations count. Ids are compared exactly, case included.
void ensure_skill_not_installed(const std::optional<lock::ProjectLock>& lock,
                                std::span<const placement::DependencyRequest> declared, std::string_view skill_id) {
    const bool covered =
        lock && std::find(lock->covered_roots.begin(), lock->covered_roots.end(), skill_id) != lock->covered_roots.end();
    const bool declared_already = std::any_of(declared.begin(), declared.end(),
                                              [&](const placement::DependencyRequest& d) { return d.skill_id == skill_id; });
    if (covered || declared_already) {
        throw http::HttpApiError::conflict("Skill '" + std::string(skill_id) + "' is already installed");
    }
}

// Makes a single root with no locked version. The skill id stays empty when the origin does not
// reveal it before resolution.
std::vector<resolution::ResolutionRoot> http_install_origin_from_request(Origin origin,
                                                                         std::vector<std::string> groups,
                                                                         std::optional<std::string> skill_id) {
    std::vector<resolution::ResolutionRoot> roots;
    roots.push_back({.origin = std::move(origin),
                     .groups = std::move(groups),
                     .skill_id = std::move(skill_id),
                     .locked = std::nullopt});
    return roots;
}

}  // namespace plumewise::core::http
