/*
 * Gets the content an install request asks for and passes it to restore_from_lock for the checks.
 * install_skill first tests that the lock names enough facts, fills a FetchContext, and lets
 * fetch_content choose between the installed folder, the cache and a normal fetch. Offline and
 * locked requests count as pinned: only for them do the locked facts bind the result.
 * refresh_repository_versions is a separate step that updates cached repository data, and its
 * bookkeeping is shared between calls so that a repository name is tried once.
 */
#include "plumewise/core/install/install_skill.hpp"

#include "plumewise/core/install/offline_resolution.hpp"
#include "plumewise/core/install/fetch_origin.hpp"
#include "plumewise/core/install/fetch_step_text.hpp"
#include "plumewise/core/install/lock_restore.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/output/step_progress.hpp"
#include "plumewise/core/placement/place_skill.hpp"
#include "plumewise/core/repository/index_refresh.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/core/sources/source_index.hpp"

namespace plumewise::core::install {

namespace {

using repository::RepositoryKind;

std::string label_of(const InstallRequest& request) { return request.skill_id.value_or("the selected skill"); }

// An origin without a version is not exact, so its repository is still refreshed.
bool names_one_exact_version(const model::RepositoryOrigin& origin) {
    return origin.version && model::exact_version_of_requirement(*origin.version);
}

/// Lists the skill's versions from the registry and records them in the repository's cached index.
void refresh_registry_versions(const repository::RepositoryManager& manager, const std::filesystem::path& cache_root,
                               const std::string& repo, const std::string& skill) {
    repository::RepositoryClientHandle client;
    try {
        client = manager.get_client(repo);
    } catch (const ServiceError& error) {
        throw ServiceError::custom("failed to connect to repository '" + repo + "': " + error.what());
    }
    std::vector<std::string> versions;
    try {
        versions = client->list_versions(skill);
    } catch (const ServiceError& error) {
        // Only repository errors are reworded with the refresh hint; the rest keep their own kind
        // and text.
        if (error.kind() != ServiceError::Kind::Repository) throw;
        throw ServiceError::config("failed to refresh versions for '" + skill + "' from repository '" + repo +
                                   "': " + error.what() + "; run `plumewise repo refresh " + repo + "` and retry");
    }
    sources::SourceIndex::upsert_entry(cache_root, repo, skill, versions);
}

/// A locked skill whose installed folder still holds what the lock pinned, taken from there: it
/// needs no fetch, and a source that moved on since (a ZIP behind a "latest" URL) is not asked.
/// Local sources are read as ever, so that a changed one is still refused.
std::optional<placement::FetchedSkill> installed_as_locked(const InstallRequest& request) {
    const model::Origin& origin = request.origin;
    if (!request.locked_facts || !request.skill_id || origin.kind() == model::Origin::Kind::Local) return std::nullopt;
    const std::optional<std::string>& checksum = request.locked_facts->checksum;
    if (!checksum) return std::nullopt;
    std::optional<std::filesystem::path> folder = placement::installed_folder_holding(request.service, *request.skill_id, *checksum);
    if (!folder) return std::nullopt;
    // The locked facts are returned as the resolved ones, so verify_locked_facts later compares
    // them with themselves. The real check is installed_folder_holding, which was given the locked
    // checksum.
    return placement::FetchedSkill{.skill_dir = std::move(*folder), .resolved = *request.locked_facts};
}

/// The content of the request, by the way its flags and locked facts choose.
placement::FetchedSkill fetch_content(const InstallRequest& request, const FetchContext& context) {
    const model::Origin& origin = request.origin;
    if (request.offline || request.locked) {
        if (std::optional<placement::FetchedSkill> installed = installed_as_locked(request)) return std::move(*installed);
    }
    // Offline is tested before locked, so a request with both flags stays on the offline ways.
    if (request.offline) {
        if (!request.locked_facts) {
            if (origin.kind() == model::Origin::Kind::Local) return fetch_origin_to_cache(context, origin);
            const install::OfflineResolution found =
                resolve_origin_offline(install::OfflineContext{context.cache_root, context.repositories}, origin);
            // No checksum is known without a lock, so for a ZIP URL the artifact is chosen by the
            // URL's record and not by its content.
            return restore_offline(context, origin, lock::Resolved{.version = found.version, .commit_hash = found.commit_id});
        }
        if (!request.skill_id) throw ServiceError::validation("offline update requires a locked skill ID");
        return restore_offline(context, origin, *request.locked_facts);
    }
    if (request.locked) {
        if (!request.locked_facts) {
            throw ServiceError::validation("locked restoration is missing immutable facts for '" + label_of(request) +
                                           "'");
        }
        if (!request.skill_id) throw ServiceError::validation("locked restoration requires a skill ID");
        // A git branch or a version range is first narrowed to the locked commit or version; a ZIP
        // URL stays as it is and is held to its digest afterwards.
        return fetch_origin_to_cache(context, pin_origin_to_locked_facts(origin, *request.locked_facts, *request.skill_id));
    }
    return fetch_origin_to_cache(context, origin);
}

}  // namespace

void refresh_repository_versions(const InstallRequest& request, RefreshBookkeeping& bookkeeping) {
    const auto* origin = request.origin.get_if<model::RepositoryOrigin>();
    // Pinned requests must not move to newer versions, and an exact version leaves nothing to
    // choose, so none of them needs the refreshed data.
    if (origin == nullptr || request.offline || request.locked || names_one_exact_version(*origin)) return;
    // Tried once per run, whatever came of it: a failing repository is not asked again.
    if (!bookkeeping.attempted.insert(origin->repo).second) return;

    const repository::RepositoryManager* manager = request.service.repository_manager().get();
    if (manager == nullptr) throw ServiceError::config("No repositories configured");
    const std::string repo = repository::resolve_repository_alias(*manager, origin->repo);
    const std::optional<repository::RepositoryDefinition> definition = manager->get_repository(repo);
    if (!definition) throw ServiceError::config("Repository '" + repo + "' is not configured");

    const std::filesystem::path& cache_root = request.service.cache_dir();
    const output::ProgressStep step(fetch_step_text(request.origin, request.skill_id, request.position));
    if (definition->type == RepositoryKind::HttpRegistry) {
        refresh_registry_versions(*manager, cache_root, repo, origin->skill);
    } else {
        repository::resolve_current_ref(*manager, cache_root, repo);
    }
    // Reached only on success, as failures leave by exception. This set holds the resolved name,
    // while attempted holds the name the origin uses.
    bookkeeping.refreshed.insert(repo);
}

placement::InstalledSkill install_skill(const InstallRequest& request, const managed::ChangeGate& gate) {
    // Locked facts on a request that is neither offline nor locked are ignored below, which lets
    // such a request take new content.
    const bool pinned = request.offline || request.locked;
    if (request.locked_facts && pinned) {
        // Done before the content is fetched, so an incomplete lock is refused without network or
        // cache work.
        check_locked_facts(request.origin.kind(), request.origin.is_editable_local(), *request.locked_facts,
                           label_of(request));
    }
    FetchContext context = FetchContext::for_service(request.service);
    if (pinned && request.locked_facts) {
        // This is also what lets locked_zip_skill_dir search the cache by content; left empty,
        // offline ZIP restores go by the URL's record.
        context.locked = FetchContext::Locked{label_of(request), *request.locked_facts, request.exactly_locked};
    }
    context.git_refs = request.git_refs;
    context.new_source = request.new_source;
    const output::ProgressStep step(fetch_step_text(request.origin, request.skill_id, request.position));
    placement::FetchedSkill fetched = fetch_content(request, context);
    // Facts are verified only on the ways that reproduce the lock.
    const std::optional<lock::Resolved> facts = pinned ? request.locked_facts : std::nullopt;
    return restore_from_lock(context, request.origin, std::move(fetched), request.skill_id, facts, gate);
}

void check_locked_facts(model::Origin::Kind kind, bool editable, const lock::Resolved& locked, std::string_view label) {
    // The content of an editable local skill may change at will, so no digest is asked of it.
    if (kind == model::Origin::Kind::Local && editable) return;
    const std::string name(label);
    if (!locked.checksum || locked.checksum->empty()) {
        throw ServiceError::validation("locked skill '" + name +
                                       "' has no content digest; run an explicit update online");
    }
    // An empty commit counts as missing. Without this test pin_origin_to_locked_facts would build
    // a git reference from an empty commit.
    if (kind == model::Origin::Kind::Git && (!locked.commit_hash || locked.commit_hash->empty())) {
        throw ServiceError::validation("locked Git skill '" + name + "' has no commit; run an explicit update online");
    }
}

}  // namespace plumewise::core::install
