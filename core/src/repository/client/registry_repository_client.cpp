/*
 * Serves skills from an HTTP registry by two routes. The full listing comes from the search
 * endpoint through search_registry_skills, while lookup by id, version lists and packages go
 * through the registry client's own calls. Service errors thrown by those calls are rewrapped as
 * repository failures; the search route words its errors itself.
 */
#include "plumewise/core/repository/client/registry_repository_client.hpp"

#include <algorithm>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/repository/client/registry_search.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::repository {

namespace {

using registry_index::IndexEntry;

// An index line has no separate display name, so its name serves as both id and name. Without
// metadata the description is empty and the author unset; last_updated is the moment of the call.
service::SkillMetadata index_line_metadata(const IndexEntry& line) {
    return service::SkillMetadata{.id = line.name,
                         .name = line.name,
                         .description = line.metadata ? line.metadata->description.value_or("") : "",
                         .version = line.vers,
                         .author = line.metadata ? line.metadata->author : std::nullopt,
                         .last_updated = time::utc_now()};
}

}  // namespace

std::vector<service::SkillMetadata> RegistryRepositoryClient::list_skills() const {
    return summary_to_metadata(search_registry_skills(client_, {}));
}

std::optional<service::SkillMetadata> RegistryRepositoryClient::get_skill(std::string_view id,
                                                                 const std::optional<std::string>& version) const {
    std::vector<IndexEntry> lines;
    try {
        lines = client_.fetch_index_entries(id);
    } catch (const ServiceError& failure) {
        throw repository_failure(failure);
    }
    const IndexEntry* chosen = nullptr;
    for (const IndexEntry& line : lines) {
        // With a version, the first line equal to it wins. Without one, the greatest vers wins,
        // and on a tie the later line. The pointer refers into lines, which must stay unchanged
        // until the return.
        if (version ? line.vers == *version && chosen == nullptr : chosen == nullptr || line.vers >= chosen->vers) {
            chosen = &line;
        }
    }
    if (chosen == nullptr) return std::nullopt;
    try {
        model::validate_skill_id(chosen->name);
    } catch (const ServiceError&) {
        // An invalid id counts as absent, just as the full listing leaves such skills out.
        return std::nullopt;
    }
    return index_line_metadata(*chosen);
}

std::vector<service::SkillMetadata> RegistryRepositoryClient::search_skills(std::string_view) const { return {}; }

std::string RegistryRepositoryClient::download_skill(std::string_view id, std::string_view version) const {
    try {
        return client_.download_package(id, version);
    } catch (const ServiceError& failure) {
        throw repository_failure(failure);
    }
}

std::vector<std::string> RegistryRepositoryClient::list_versions(std::string_view id) const {
    try {
        return client_.list_index_versions(id);
    } catch (const ServiceError& failure) {
        throw repository_failure(failure);
    }
}

}  // namespace plumewise::core::repository
