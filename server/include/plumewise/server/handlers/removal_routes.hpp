#pragma once

// DELETE /skills/{id} and DELETE /manifest/skills/{id}: one skill taken out of the served project
// (manifest, lock and folders, through the project removal), then out of the running registry.

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

/// Where a test steps into the registry clean-up after the project was changed.
struct RemovalCleanupSeams {
    /// Replaces the id check of each deleted skill; throwing core::ServiceError fails it.
    std::function<void(const std::string& id)> check_deleted_id;
};

/// The removal of `id`: {"deleted","diagnostics","outcome":"changed","removed","retained"}, keys
/// in byte order. Throws HttpApiError: the served project guard, 400 "Invalid skill ID format",
/// 404 "skill-project.toml not found for the served project", the removal's failure through
/// classify_conflict_error, 404 "Skill not found: {id}" when the project did not have it. Once the
/// project was changed every later failure is reported in `diagnostics`, never as an error.
nlohmann::json remove_skill_http(const startup::ServerState& state, const std::string& id,
                                 const RemovalCleanupSeams& seams = {});

/// DELETE /skills/{id}.
framework::api::Handler delete_skill_route(const std::shared_ptr<const startup::ServerState>& state);

/// DELETE /manifest/skills/{id}: 404 "skill-project.toml not found" before the id is looked at.
framework::api::Handler remove_manifest_skill_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
