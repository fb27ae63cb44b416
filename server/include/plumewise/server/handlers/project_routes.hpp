#pragma once

// GET /project and GET /manifest/skills: what the served project's skill-project.toml declares,
// and for each entry whether skills.lock already matches it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

/// {"id","location","type"} of one entry: "version {text}", the git URL with " (branch: b)",
/// " (tag: t)" or " (commit: c)" unless it follows the default branch, the local path, the ZIP
/// URL, or "{repo} / {skill}".
nlohmann::json manifest_entry_to_json(const std::string& id, const core::manifest::DependencySpec& entry);

/// Whether installing is still needed for the entry: false only when the lock has a skill of that
/// id (the first), the id is a covered root, the origins are equal once relative local paths are
/// taken below `project_folder` (a version text standing for the repository "default"), and the
/// group lists are equal in order.
bool reconciliation_required(const std::string& id, const core::manifest::DependencySpec& entry,
                             const std::optional<core::lock::ProjectLock>& lock, const std::filesystem::path& project_folder);

/// {"metadata","skills","skills_directory"}, entries by id. Throws HttpApiError: the served
/// project guard, 500 for an unreadable manifest.
nlohmann::json project_view_http(const startup::ServerState& state);

/// ManifestSkillResponse records by id; a missing or broken lock makes every one required.
/// Throws as project_view_http.
nlohmann::ordered_json manifest_skills_http(const startup::ServerState& state);

framework::api::Handler project_route(const std::shared_ptr<const startup::ServerState>& state);
framework::api::Handler manifest_skills_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
