/*
 * Infers an origin from source text alone: a skill id, a ZIP or git URL, or else a local path. A
 * skill id also needs a repository, which is found by asking each configured one in search order
 * whether its cached index lists the skill, refreshing that index when allowed. The cached answer
 * has three values, and the search depends on keeping "not listed" apart from "could not tell".
 * ZIP and git URLs are read without contacting the server, and local paths are returned
 * unresolved.
 */
#include "plumewise/core/origin_infer/infer_origin.hpp"

#include <algorithm>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/model/github_tree_url.hpp"
#include "plumewise/core/origin_infer/source_text.hpp"
#include "plumewise/core/repository/index_refresh.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/core/sources/source_index.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::origin_infer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "plumewise_core::origin_infer";

ServiceError no_repository_error() {
    return ServiceError::config(
        "No default repository configured. Use 'plumewise repo add' to add a repository before installing by skill id.");
}

std::string joined_names(const std::vector<repository::RepositoryDefinition>& repositories) {
    std::string text;
    for (const repository::RepositoryDefinition& repository : repositories) {
        text += (text.empty() ? "" : ", ") + repository.name;
    }
    return text;
}

CachedIndexAnswer ask_repository(const repository::RepositoryManager& manager, const std::string& repo, const std::string& id,
                                 const fs::path& cache_root, bool offline) {
    const CachedIndexAnswer answer = find_in_cached_index(cache_root, repo, id);
    // A cached hit is accepted without a refresh. Offline, the cached answer stands as it is, even
    // when it is Absent or Unavailable.
    if (answer == CachedIndexAnswer::Found || offline) return answer;
    try {
        repository::resolve_current_ref(manager, cache_root, repo);
    } catch (const ServiceError& error) {
        logging::warn(kLogTarget, "could not refresh repository '{}' while resolving '{}': {}", repo, id, error.what());
        // An Absent read before the failed refresh is not passed on, since the index may be out of
        // date. Unavailable keeps the caller from skipping this repository.
        return CachedIndexAnswer::Unavailable;
    }
    // Read again because the refresh may have changed the index; the first answer no longer
    // counts.
    return find_in_cached_index(cache_root, repo, id);
}

std::string choose_repository(const repository::RepositoryManager* manager, const std::string& id,
                              const fs::path& cache_root, bool offline) {
    if (manager == nullptr) throw no_repository_error();
    const std::vector<repository::RepositoryDefinition> order = repository_search_order(*manager);
    if (order.empty()) throw no_repository_error();
    // With a single repository there is nothing to choose, so neither its index nor the network is
    // consulted, and an unknown id is not noticed here.
    if (order.size() == 1) return order.front().name;
    for (const repository::RepositoryDefinition& repository : order) {
        // Unavailable stops the search just as Found does: a repository that could not be checked
        // may hold the skill, and passing over it would quietly take the skill from one of lower
        // rank. With a Absent, b Unavailable and c Found, the answer is b. The error below
        // therefore needs every repository to have answered Absent.
        if (ask_repository(*manager, repository.name, id, cache_root, offline) != CachedIndexAnswer::Absent) {
            return repository.name;
        }
    }
    throw ServiceError::config("skill '" + id + "' was not found in any configured repository (checked: " +
                               joined_names(order) + "); check the id with `plumewise skill search " + id + "`");
}

model::Origin skill_id_origin(std::string_view text, const std::optional<std::string>& explicit_repo,
                       const repository::RepositoryManager* repositories, const fs::path& cache_root, bool offline) {
    auto [id, version_text] = split_skill_reference(text);
    std::optional<foundation::semver::VersionReq> version;
    if (version_text) {
        try {
            version = model::parse_version_requirement(*version_text);
        } catch (const ServiceError& error) {
            throw ServiceError::invalid_operation("Invalid version constraint: " + error.detail());
        }
    }
    // An explicit repository is taken as given, with no check against the configuration or any
    // index.
    std::string repo = explicit_repo ? *explicit_repo : choose_repository(repositories, id, cache_root, offline);
    return model::RepositoryOrigin{std::move(repo), std::move(id), std::move(version)};
}

}  // namespace

std::vector<repository::RepositoryDefinition> repository_search_order(const repository::RepositoryManager& manager) {
    std::vector<repository::RepositoryDefinition> order = manager.repositories_by_priority();
    const std::optional<repository::RepositoryDefinition> fallback = repository::default_repository(manager);
    const std::string default_name = fallback ? fallback->name : std::string();
    // The default repository comes first whatever its priority, then lower priority numbers, then
    // names. With default "main" at 5, and "b" and "a" both at 1, the order is main, a, b. When
    // there is no default, both flags are false and only priority and name decide.
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        const bool a_default = fallback && a.name == default_name;
        const bool b_default = fallback && b.name == default_name;
        if (a_default != b_default) return a_default;
        if (a.priority != b.priority) return a.priority < b.priority;
        return a.name < b.name;
    });
    return order;
}

// Absent is returned only after an index was read in full without a match. A missing index and an
// unreadable one both give Unavailable, and only the unreadable one is logged.
CachedIndexAnswer find_in_cached_index(const fs::path& cache_root, std::string_view repo, std::string_view skill_id) {
    std::optional<sources::SourceIndex> index;
    try {
        index = sources::SourceIndex::deserialize(cache_root, repo);
    } catch (const ServiceError& error) {
        logging::warn(kLogTarget, "unreadable cached index for repository '{}': {}", repo, error.what());
        return CachedIndexAnswer::Unavailable;
    }
    if (!index) return CachedIndexAnswer::Unavailable;
    for (const sources::SourceIndexEntry& entry : index->entries) {
        if (entry.skill == skill_id) return CachedIndexAnswer::Found;
    }
    return CachedIndexAnswer::Absent;
}

model::Origin infer_origin(std::string_view source, const std::optional<std::string>& explicit_repo,
                    const repository::RepositoryManager* repositories, const fs::path& cache_root, bool offline) {
    const std::string_view text = foundation::text::trim_ascii_white_space(source);
    if (text.empty()) throw ServiceError::invalid_operation("Origin ref cannot be empty");
    // An existing entry of the same name beats the skill id reading, so a local folder "pdf" is
    // not looked up in a repository.
    if (!path_entry_exists(text) && looks_like_skill_id(text)) {
        return skill_id_origin(text, explicit_repo, repositories, cache_root, offline);
    }
    if (const std::optional<RemoteUrlKind> remote = remote_url_kind(text)) {
        if (*remote == RemoteUrlKind::ZipArchive) {
            // The origin is built directly on the next line, so the check for a user name or
            // password has to be made here.
            refuse_zip_url_userinfo(text);
            return model::ZipUrlOrigin{std::string(text)};
        }
        model::GitHubTreeParts parts = model::parse_github_tree_url(text);
        model::GitRef ref = model::git_ref_from_text(parts.ref, text);
        std::optional<fs::path> subdir;
        if (parts.subdir) subdir = fs::path(*parts.subdir);
        return model::GitOrigin{std::move(parts.clone_url), std::move(ref), std::move(subdir)};
    }
    // Whatever is left is taken as a path, with no test that it exists.
    return model::LocalOrigin{fs::path(text), false};
}

}  // namespace plumewise::core::origin_infer
