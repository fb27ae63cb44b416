/*
 * Lists the versions of one skill that the configured sources offer, highest first. The sources
 * come from the project file's repositories and are asked in priority order; each matching skill
 * becomes a VersionCandidate, and the candidates are sorted and written out with their source. A
 * failure to build the sources, or a Source error while listing them, is logged and answered with
 * an empty list, so an empty answer does not prove that the skill is unknown.
 */
#include "plumewise/server/handlers/skill_versions_route.hpp"

#include <algorithm>
#include <optional>

#include "plumewise/server/startup/log_targets.hpp"
#include "handlers/registry_sources.hpp"
#include "handlers/route_support.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/sources/source_skills.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::server::handlers {

namespace {

using nlohmann::ordered_json;
using foundation::semver::Version;

// version keeps the text as offered, for the answer; parsed serves only the sort and is empty when
// the text is no semantic version.
struct VersionCandidate {
    std::string version;
    std::string source;
    std::optional<Version> parsed;
};

std::optional<Version> parsed_version(const std::string& text) {
    try {
        return Version::parse(text);
    } catch (const foundation::semver::SemverError&) {
        return std::nullopt;
    }
}

/// Highest first; a text that is no version after every version. Candidates come in source
/// priority order and the sort is stable, so equal versions stay in that order.
void sort_newest_first(std::vector<VersionCandidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const VersionCandidate& a, const VersionCandidate& b) {
        // A parsed version goes before an unparsed one, and two unparsed ones count as equal,
        // which keeps the ordering strict as stable_sort requires. For example 1.2.0, latest,
        // 2.0.0 becomes 2.0.0, 1.2.0, latest.
        if (!a.parsed || !b.parsed) return a.parsed.has_value() && !b.parsed.has_value();
        return foundation::semver::compare_precedence(*a.parsed, *b.parsed) > 0;
    });
}

ordered_json versions_response(const std::string& id, const std::vector<VersionCandidate>& candidates) {
    ordered_json versions = ordered_json::array();
    for (const VersionCandidate& candidate : candidates) {
        versions.push_back({{"version", candidate.version}, {"repo", candidate.source}});
    }
    return {{"id", id}, {"versions", std::move(versions)}};
}

/// The offers of `id` from every source by priority; none when any source fails.
std::optional<std::vector<VersionCandidate>> offered_versions(const RequestSources& request_sources,
                                                              const std::string& id,
                                                              const core::sources::ListingFetchOptions& listing) {
    std::vector<VersionCandidate> candidates;
    for (const core::sources::SourceDefinition& source : request_sources.by_priority()) {
        std::vector<core::sources::SourceSkillInfo> skills;
        try {
            skills = core::sources::list_source_skills(request_sources.manager(), source, listing);
        } catch (const core::ServiceError& error) {
            // Only the Source kind turns into an empty answer; other kinds go on to the caller.
            if (error.kind() != core::ServiceError::Kind::Source) throw;
            core::logging::warn(startup::kRegistryLog, "versions lookup: failed to build registry index: Source error: {}", error.what());
            // Candidates gathered from earlier sources are dropped too, so a partial list is not
            // passed off as complete.
            return std::nullopt;
        }
        for (const core::sources::SourceSkillInfo& skill : skills) {
            if (skill.id != id) continue;
            // A skill without a version is listed and sorted as 1.0.0.
            std::string version = skill.version.value_or("1.0.0");
            // Parsing has to come before the push_back, which moves the text out of version.
            std::optional<Version> parsed = parsed_version(version);
            candidates.push_back({std::move(version), skill.source, std::move(parsed)});
        }
    }
    return candidates;
}

}  // namespace

ordered_json skill_versions_http(const startup::ServerState& state, const std::string& id,
                                 const core::sources::ListingFetchOptions& listing) {
    // This runs outside the try blocks, so an error from reading the repositories is not turned
    // into an empty list.
    const std::vector<core::sources::SourceDefinition> definitions =
        marketplace_sources(project_repositories(state.project_file));
    // The pointer lets construction happen inside the try while the object stays usable after it.
    std::unique_ptr<RequestSources> request_sources;
    try {
        request_sources = std::make_unique<RequestSources>(definitions);
    } catch (const core::ServiceError& error) {
        core::logging::warn(startup::kRegistryLog, "versions lookup: failed to build sources manager: {}", error.what());
        return versions_response(id, {});
    }
    std::optional<std::vector<VersionCandidate>> candidates = offered_versions(*request_sources, id, listing);
    if (!candidates) return versions_response(id, {});
    sort_newest_first(*candidates);
    return versions_response(id, *candidates);
}

framework::api::Handler skill_versions_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request& request) {
        return envelope::ApiResponse::ok(skill_versions_http(served, request.param("id"))).into_response();
    });
}

}  // namespace plumewise::server::handlers
