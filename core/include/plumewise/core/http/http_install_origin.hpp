#pragma once

// The steps of the HTTP install handler that turn its request into what resolution installs.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"
#include "plumewise/core/resolution/resolution_root.hpp"

namespace plumewise::core::http {

/// Refuses a skill the project already has: one of the lock's covered roots, or one of the
/// project's declared dependencies. Throws http::HttpApiError Conflict
/// "Skill '{id}' is already installed".
void ensure_skill_not_installed(const std::optional<lock::ProjectLock>& lock,
                                std::span<const placement::DependencyRequest> declared, std::string_view skill_id);

/// The single root the request asks for, with no locked facts.
std::vector<resolution::ResolutionRoot> http_install_origin_from_request(Origin origin,
                                                                         std::vector<std::string> groups,
                                                                         std::optional<std::string> skill_id);

}  // namespace plumewise::core::http
