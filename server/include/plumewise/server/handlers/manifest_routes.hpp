#pragma once

// POST /manifest/skills and PUT /manifest/skills/{id}: the served project's desired skills edited
// in skill-project.toml alone (nothing is installed), under the writer lease, refused with 409
// when the file changed while the request was being prepared.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/server/handlers/manifest_commit_seams.hpp"
#include "plumewise/server/handlers/manifest_skill_response.hpp"
#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/core/sources/marketplace_listing.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

struct AddSkillRequest {
    std::string skill_id;
    std::string source_name;
    std::vector<std::string> groups;
    std::optional<bool> editable;
};

/// Each member absent or null leaves that property as it is.
struct UpdateSkillRequest {
    std::optional<std::vector<std::string>> groups;
    std::optional<bool> editable;
    std::optional<std::string> version;
};

/// Adds the skill `skill_id` that the marketplace source `source_name` lists as a repository-origin
/// entry (replacing an entry of that key). Throws HttpApiError: the served project guard, 400
/// "Invalid skill ID format" before anything is read, 400 for an empty group name and for
/// `editable` true, 500 for an unreadable manifest, repository or invalid repository, 404 "No
/// marketplace sources configured", 503 when the source's listing cannot be had, 404 when it does
/// not list the skill, and the commit's failures.
ManifestSkillResponse add_manifest_skill_http(const startup::ServerState& state, const AddSkillRequest& request,
                                              const ManifestCommitSeams& seams = {},
                                              const core::sources::ListingFetchOptions& listing = {});

/// Changes the groups, the editable flag or the exact version of the entry `id`. Throws
/// HttpApiError: the served project guard, 404 without a manifest or such an entry, 400 for a
/// refused change, 500 for an unreadable manifest, and the commit's failures.
ManifestSkillResponse update_manifest_skill_http(const startup::ServerState& state, const std::string& id,
                                                 const UpdateSkillRequest& request,
                                                 const ManifestCommitSeams& seams = {});

/// The routes; the answers are the envelope holding ManifestSkillResponse.
framework::api::Handler add_manifest_skill_route(const std::shared_ptr<const startup::ServerState>& state);
framework::api::Handler update_manifest_skill_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
