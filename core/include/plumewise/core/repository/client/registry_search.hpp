#pragma once

// A registry's search request, which lists the skills it publishes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/registry/client.hpp"
#include "plumewise/core/service/metadata_service.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::repository {

struct RegistrySearchOptions {
    std::optional<std::string> scope;
    bool all_versions = false;
    bool include_pre_release = false;
};

struct SkillSummary {
    std::string id;
    std::string scope;
    std::string name;
    std::string description;
    std::string latest_version;
    std::optional<time::UtcTime> published_at;
    std::optional<std::vector<std::string>> versions;  ///< only when the registry sends them

    friend bool operator==(const SkillSummary&, const SkillSummary&) = default;
};

/// "{index_url without trailing /}/api/v1/registry/index/skills" with the options' query pairs.
std::string registry_search_url(std::string_view index_url, const RegistrySearchOptions& options);

/// The summaries of the search answer in its order. Throws a client failure for a failed request,
/// a status other than 200 and an unreadable answer.
std::vector<SkillSummary> search_registry_skills(const registry::HttpRegistryClient& client,
                                                 const RegistrySearchOptions& options);

/// Throws std::runtime_error with the reader's message ("missing field `x`", ...).
std::vector<SkillSummary> parse_search_response(std::string_view body);

/// Summaries with a valid id as metadata; token estimate = description bytes / 4.
std::vector<service::SkillMetadata> summary_to_metadata(const std::vector<SkillSummary>& summaries);

}  // namespace plumewise::core::repository
