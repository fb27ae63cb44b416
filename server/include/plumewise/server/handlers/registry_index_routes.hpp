#pragma once

// The local registry index that a server publishes: a folder per organisation holding one index
// file per package (one version entry per line). GET /api/v1/registry/index/skills lists it as
// summaries, the answer the http-registry client expects; GET /index/{org}/{package} serves one
// file as it is.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

struct RegistryIndexQuery {
    std::optional<std::string> scope;
    bool all_versions = false;
    bool include_pre_release = false;
};

/// The query of the listing: `scope` as given, the two switches true only for "true" or "1".
/// Throws HttpApiError 400 for an empty scope, one holding "/", "\" or "..", or one holding a
/// character that is not a Unicode letter or digit, "-" or "_".
RegistryIndexQuery read_registry_index_query(const framework::api::Request& request);

/// The summaries of the index below `root`, sorted by id: {"id","scope","name","description",
/// "latest_version","published_at"[,"versions"]}. A root that does not exist lists nothing.
/// Files that cannot be loaded and lines that do not parse are logged and skipped. Throws
/// HttpApiError 500 "Failed to scan registry index: IO error: {reason}" when the walk fails.
nlohmann::ordered_json list_registry_index(const std::filesystem::path& root, const RegistryIndexQuery& query);

/// GET /registry/index/skills: the bare array of summaries; 404 "Registry index path not
/// configured" without an index.
framework::api::Handler registry_index_skills_route(const std::shared_ptr<const startup::ServerState>& state);

/// GET /{*skill_id} under /index: the index file's text with the content type
/// "application/json", only from inside the index root (400 "Invalid skill ID: {skill_id}").
framework::api::Handler registry_index_file_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
