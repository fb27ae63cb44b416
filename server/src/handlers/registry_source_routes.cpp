/*
 * Answers requests about the repositories a project declares and the skills their marketplaces
 * offer. The skill listings build a RequestSources from the project file and load each marketplace
 * through its manager. Local sources have no marketplace: the combined listing skips them, while a
 * request for one by name is refused. In the same way a Source error costs the combined listing
 * only that source, but fails a request for a named one. The refresh route rewrites the service's
 * cached indexes before it gives the combined listing.
 */
#include "plumewise/server/handlers/registry_source_routes.hpp"

#include <set>

#include "plumewise/server/startup/log_targets.hpp"
#include "handlers/registry_sources.hpp"
#include "handlers/route_support.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/core/repository/index_refresh.hpp"
#include "plumewise/core/repository/repository_manager.hpp"

namespace plumewise::server::handlers {

namespace {

using nlohmann::ordered_json;
using core::repository::RepositoryDefinition;

ordered_json ordered_text_or_null(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

/// Follows the connection, not the declared type.
ordered_json source_response(const RepositoryDefinition& repository) {
    // The starting values describe a local connection; the other branches override them. A record
    // has either a url or a path, the other being null.
    std::string_view type = "local";
    ordered_json url = nullptr;
    ordered_json path = nullptr;
    bool marketplace = false;
    if (const auto* git = std::get_if<core::manifest::GitMarketplaceConnection>(&repository.connection)) {
        type = "git-marketplace";
        url = git->url;
        marketplace = true;
    } else if (const auto* registry = std::get_if<core::manifest::HttpRegistryConnection>(&repository.connection)) {
        type = "http-registry";
        url = registry->index_url;
    } else if (const auto* zip = std::get_if<core::manifest::ZipUrlConnection>(&repository.connection)) {
        type = "zip-url";
        url = zip->zip_url;
        marketplace = true;
    } else {
        // The one alternative left; a connection kind added without its own branch would make
        // std::get throw here.
        path = foundation::text::display_path(std::filesystem::path(std::get<core::manifest::LocalConnection>(repository.connection).path));
    }
    return {{"name", repository.name},
            {"sourceType", type},
            {"url", std::move(url)},
            {"path", std::move(path)},
            {"supportsMarketplace", marketplace}};
}

// Starts from the project file on each call, not from the service's own repositories, which
// refresh_cached_indexes uses.
std::unique_ptr<RequestSources> project_sources(const startup::ServerState& state) {
    return create_request_sources(marketplace_sources(project_repositories(state.project_file)));
}

/// The ids of the registered skills, compared byte for byte.
std::set<std::string> installed_skill_ids(const startup::ServerState& state) {
    std::set<std::string> ids;
    try {
        for (const core::model::SkillDefinition& skill : state.service->skill_manager()->list_skills()) ids.insert(skill.id.str());
    } catch (const core::ServiceError& error) {
        throw envelope::HttpApiError::internal(error.what());  // the whole display text, prefix included
    }
    return ids;
}

/// The listing's six members of a skill, the download address under `download_key`.
ordered_json listed_skill(const core::sources::MarketplaceSkill& skill, std::string_view download_key) {
    return {{"id", skill.id},
            {"name", skill.name},
            {"description", skill.description},
            {"version", skill.version},
            {"author", ordered_text_or_null(skill.author)},
            {download_key, ordered_text_or_null(skill.download_url)}};
}

ordered_json source_skills_response(const std::string& source_name, const core::sources::MarketplaceJson& listing,
                                    const std::set<std::string>& installed) {
    ordered_json skills = ordered_json::array();
    for (const core::sources::MarketplaceSkill& skill : listing.skills) {
        ordered_json record = listed_skill(skill, "downloadUrl");
        // Set after the six shared members, and ordered_json keeps insertion order, so these two
        // come last in the record.
        record["sourceName"] = source_name;
        record["installed"] = installed.contains(skill.id);
        skills.push_back(std::move(record));
    }
    // Taken before the move: the elements of the braced list are evaluated left to right, so
    // size() read after the moved array would no longer give the count.
    const std::size_t count = skills.size();
    return {{"sourceName", source_name}, {"skills", std::move(skills)}, {"count", count}};
}

// The marketplace document itself: unlike source_skills_response it names the address download_url
// and adds neither source name nor installed flag.
ordered_json marketplace_json(const core::sources::MarketplaceJson& listing) {
    ordered_json skills = ordered_json::array();
    for (const core::sources::MarketplaceSkill& skill : listing.skills) skills.push_back(listed_skill(skill, "download_url"));
    return {{"version", listing.version}, {"skills", std::move(skills)}};
}

/// The listing of one named marketplace source.
core::sources::MarketplaceJson named_listing(const RequestSources& request_sources, const std::string& name,
                                       const core::sources::ListingFetchOptions& options) {
    // Looked up before the listing is fetched, so an unknown name and a local source get their own
    // client errors.
    const std::optional<core::sources::SourceDefinition> source = core::sources::sources_map_lookup(request_sources.manager(), name);
    if (!source) throw envelope::HttpApiError::not_found("Source '" + name + "' not found");
    if (std::holds_alternative<core::sources::LocalSource>(source->source)) {
        throw envelope::HttpApiError::bad_request("Source '" + name + "' does not support marketplace.json");
    }
    try {
        return core::sources::marketplace_for_source(request_sources.manager(), name, options);
    } catch (const core::ServiceError& error) {
        // Other kinds pass on unchanged; only a Source failure gets this wording.
        if (error.kind() != core::ServiceError::Kind::Source) throw;
        throw envelope::HttpApiError::internal(std::string("Failed to load marketplace: ") + error.what());
    }
}

/// Rewrites the cached index of every repository the served service resolves against, so that
/// an install after the refresh finds what the listings show. A repository that fails is logged.
void refresh_cached_indexes(const startup::ServerState& state) {
    const std::shared_ptr<core::repository::RepositoryManager>& repositories = state.service->repository_manager();
    if (!repositories) return;
    for (const RepositoryDefinition& repository : repositories->repositories_by_priority()) {
        // The result of the call is not used; it is made for its effect on the cache. The try
        // block sits inside the loop so that one failing repository does not keep the rest from
        // being refreshed.
        try {
            core::repository::resolve_current_ref(*repositories, state.service->cache_dir(), repository.name);
        } catch (const std::exception& error) {
            core::logging::warn(startup::kRegistryLog, "could not refresh the cached index of repository '{}': {}", repository.name,
                          error.what());
        }
    }
}

}  // namespace

// Lists the project's repositories directly, without going through marketplace_sources or loading
// a listing, so local ones appear too.
ordered_json list_sources_http(const startup::ServerState& state) {
    ordered_json records = ordered_json::array();
    for (const RepositoryDefinition& repository : project_repositories(state.project_file)) {
        records.push_back(source_response(repository));
    }
    return records;
}

// Walks the sources in priority order and gathers one record per marketplace that answers; the
// fetch options are passed on to each load.
ordered_json registry_skills_http(const startup::ServerState& state, const core::sources::ListingFetchOptions& listing) {
    const std::unique_ptr<RequestSources> request_sources = project_sources(state);
    // Read once, so all sources are marked against the same set.
    const std::set<std::string> installed = installed_skill_ids(state);
    const std::vector<core::sources::SourceDefinition> ordered = request_sources->by_priority();
    ordered_json listed = ordered_json::array();
    std::uint64_t total = 0;
    // One after another, each under the sources layer's own time limits.
    for (const core::sources::SourceDefinition& source : ordered) {
        if (std::holds_alternative<core::sources::LocalSource>(source.source)) {
            core::logging::debug(startup::kRegistryLog, "Skipping source '{}': does not support marketplace", source.name);
            continue;
        }
        core::sources::MarketplaceJson found;
        try {
            found = core::sources::marketplace_for_source(request_sources->manager(), source.name, listing);
        } catch (const core::ServiceError& error) {
            // Only a Source failure is limited to its source; any other kind ends the request.
            if (error.kind() != core::ServiceError::Kind::Source) throw;
            core::logging::warn(startup::kRegistryLog, "Failed to load marketplace.json from source '{}': {}", source.name, error.what());
            continue;
        }
        // A skill offered by two sources counts twice, since the sizes are added without comparing
        // ids.
        total += found.skills.size();
        core::logging::info(startup::kRegistryLog, "Loaded {} skills from source '{}'", found.skills.size(), source.name);
        listed.push_back(source_skills_response(source.name, found, installed));
    }
    // totalSources counts the sources considered, not those listed: with three sources of which
    // one is local and one fails, sources has one record and totalSources is 3.
    return {{"sources", std::move(listed)},
            {"totalSkills", total},
            {"totalSources", static_cast<std::uint64_t>(ordered.size())}};
}

ordered_json source_skills_http(const startup::ServerState& state, const std::string& name,
                                const core::sources::ListingFetchOptions& listing) {
    const std::unique_ptr<RequestSources> request_sources = project_sources(state);
    // Runs before the installed ids are read, so a wrong name is answered without asking the skill
    // manager.
    const core::sources::MarketplaceJson found = named_listing(*request_sources, name, listing);
    return source_skills_response(name, found, installed_skill_ids(state));
}

// Refuses the same names as source_skills_http, both going through named_listing, but reads no
// installed skills.
ordered_json source_marketplace_http(const startup::ServerState& state, const std::string& name,
                                     const core::sources::ListingFetchOptions& listing) {
    const std::unique_ptr<RequestSources> request_sources = project_sources(state);
    return marketplace_json(named_listing(*request_sources, name, listing));
}

framework::api::Handler list_sources_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request&) {
        return envelope::ApiResponse::ok(list_sources_http(served)).into_response();
    });
}

// Passes no fetch options, so the default given with the declaration applies.
framework::api::Handler registry_skills_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request&) {
        return envelope::ApiResponse::ok(registry_skills_http(served)).into_response();
    });
}

// Refreshes first, then answers as registry_skills_route does; a repository that could not be
// refreshed shows only in the log.
framework::api::Handler registry_refresh_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request&) {
        refresh_cached_indexes(served);
        return envelope::ApiResponse::ok(registry_skills_http(served)).into_response();
    });
}

// The name parameter is looked up as given; named_listing answers not found when it matches no
// source.
framework::api::Handler source_skills_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request& request) {
        return envelope::ApiResponse::ok(source_skills_http(served, request.param("name"))).into_response();
    });
}

framework::api::Handler source_marketplace_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request& request) {
        return envelope::ApiResponse::ok(source_marketplace_http(served, request.param("name"))).into_response();
    });
}

}  // namespace plumewise::server::handlers
