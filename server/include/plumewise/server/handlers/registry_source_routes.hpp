#pragma once

// The routes that show where the served project's skills can come from: the repositories its
// skill-project.toml declares, and the skills their marketplace listings offer, each marked
// installed or not. Every request builds its own repositories and sources, so nothing listed is
// kept from one request to the next.

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/core/sources/marketplace_listing.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

/// One SourceResponse {"name","sourceType","url","path","supportsMarketplace"} per repository,
/// by priority, http registries included. Throws HttpApiError 500 when a composed manifest
/// cannot be loaded.
nlohmann::ordered_json list_sources_http(const startup::ServerState& state);

/// RegistrySkillsResponse {"sources","totalSkills","totalSources"}: the listing of every
/// marketplace source that could be read, one after another by priority; a failing one is logged
/// and left out. Throws HttpApiError 500 when the sources or the installed skills cannot be had.
nlohmann::ordered_json registry_skills_http(const startup::ServerState& state, const core::sources::ListingFetchOptions& listing = {});

/// SourceSkillsResponse of the source `name`. Throws HttpApiError: 404 "Source '{name}' not
/// found", 400 "Source '{name}' does not support marketplace.json" for a local one, 500 "Failed
/// to load marketplace: {error}", and registry_skills_http's failures.
nlohmann::ordered_json source_skills_http(const startup::ServerState& state, const std::string& name,
                                          const core::sources::ListingFetchOptions& listing = {});

/// The source's listing as it reads ({"version","skills"} with snake_case skill keys). Throws as
/// source_skills_http, the installed skills aside.
nlohmann::ordered_json source_marketplace_http(const startup::ServerState& state, const std::string& name,
                                               const core::sources::ListingFetchOptions& listing = {});

framework::api::Handler list_sources_route(const std::shared_ptr<const startup::ServerState>& state);
framework::api::Handler registry_skills_route(const std::shared_ptr<const startup::ServerState>& state);
/// POST /registry/refresh: rewrites the cached index of each repository the server resolves
/// against (a failure is logged), then answers as GET /registry/skills.
framework::api::Handler registry_refresh_route(const std::shared_ptr<const startup::ServerState>& state);
framework::api::Handler source_skills_route(const std::shared_ptr<const startup::ServerState>& state);
framework::api::Handler source_marketplace_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
