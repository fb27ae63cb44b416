/*
 * Works out what an origin resolves to from the Git resolutions and repository indexes kept under
 * the context's cache root. `resolve_origin_offline` branches on the kind of origin: Git yields a
 * commit id, a ZIP URL yields an empty result, and a local origin is an error. A repository origin
 * has its alias resolved and its definition looked up, then gets a version from
 * `resolve_version_from_cached_index` and, for a Git marketplace, a catalogue commit if one was
 * recorded. When the needed record is absent, the error says which online step would supply it.
 */
#include "plumewise/core/install/offline_resolution.hpp"

#include <algorithm>

#include "plumewise/core/cache/cache_index_files.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/containers/overloaded.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/repository/index_refresh.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/core/sources/source_index.hpp"

namespace plumewise::core::install {

namespace {

std::string refresh_hint(std::string_view repository) {
    return "run `plumewise repo refresh " + std::string(repository) + "`";
}

OfflineResolution resolve_git(const OfflineContext& context, const model::GitOrigin& git) {
    // A commit ref is already the answer, so it resolves even when nothing has been recorded for
    // the repository.
    if (git.ref.kind() == model::GitRef::Kind::Commit) return OfflineResolution{.commit_id = git.ref.name()};
    const cache::GitResolutions resolutions = cache::GitResolutions::load(context.cache_root);
    // Any other ref names something that can move, so its commit has to come from a recorded
    // resolution; without one the install stops at the throw below.
    if (auto found = resolutions.lookup(git.url, cache::git_ref_cache_key(git.ref))) {
        return OfflineResolution{.commit_id = std::move(found->sha)};
    }
    throw ServiceError::config("offline cache has no resolved revision for Git ref '" + git.url +
                               "'; run an online install first");
}

// A git marketplace's skills are kept by the catalogue commit its ref named when last resolved.
std::optional<std::string> recorded_catalogue_commit(const OfflineContext& context,
                                                     const repository::RepositoryDefinition& definition) {
    const auto* git = std::get_if<manifest::GitMarketplaceConnection>(&definition.connection);
    if (git == nullptr) return std::nullopt;
    const cache::GitResolutions resolutions = cache::GitResolutions::load(context.cache_root);
    std::optional<cache::GitResolution> found =
        resolutions.lookup(git->url, cache::git_ref_cache_key(repository::marketplace_git_ref(*git)));
    // Unlike in `resolve_git`, a missing record is no error: the result merely lacks a commit id,
    // and the version is still resolved.
    if (!found) return std::nullopt;
    return std::move(found->sha);
}

OfflineResolution resolve_repository(const OfflineContext& context, const model::RepositoryOrigin& origin) {
    if (context.repositories == nullptr) throw ServiceError::config("No repositories configured");
    // The alias is resolved first because both the definition and the cached index are looked up
    // under the resulting name.
    const std::string name = repository::resolve_repository_alias(*context.repositories, origin.repo);
    std::optional<std::string> source;
    std::optional<std::string> catalogue_commit;
    // With no definition under that name, `source` stays empty and the cached index is accepted
    // whatever source it records.
    if (const auto definition = context.repositories->get_repository(name)) {
        source = repository::repository_index_source(*definition);
        catalogue_commit = recorded_catalogue_commit(context, *definition);
    }
    return OfflineResolution{
        .version = resolve_version_from_cached_index(context.cache_root, name, origin.skill, origin.version, source),
        .commit_id = std::move(catalogue_commit)};
}

}  // namespace

OfflineResolution resolve_origin_offline(const OfflineContext& context, const model::Origin& origin) {
    // Each kind of origin has its own handler and there is no catch-all, so adding a kind to the
    // variant fails to compile until it is handled here.
    return std::visit(foundation::containers::Overloaded{
                          [](const model::LocalOrigin&) -> OfflineResolution {
                              throw ServiceError::invalid_operation(
                                  "local origins do not require an offline cache resolution");
                          },
                          [](const model::ZipUrlOrigin&) { return OfflineResolution{}; },
                          [&](const model::GitOrigin& git) { return resolve_git(context, git); },
                          [&](const model::RepositoryOrigin& repository) { return resolve_repository(context, repository); },
                      },
                      origin.value());
}

// Picks the highest advertised version that meets the requirement, or the highest stable one when
// there is none. For example, from 1.2.0, 1.10.0 and 2.0.0-rc.1 with no requirement it returns
// 1.10.0: the last is a pre-release, and precedence compares numbers rather than text.
std::string resolve_version_from_cached_index(const std::filesystem::path& index_root, std::string_view repository,
                                              std::string_view skill,
                                              const std::optional<foundation::semver::VersionReq>& requirement,
                                              const std::optional<std::string>& expected_source) {
    if (requirement) {
        // An exact requirement names its version by itself, so it is returned without opening the
        // index. It therefore works with no cached index, and nothing here checks that the
        // repository advertises it.
        if (const std::optional<std::string> exact = model::exact_version_of_requirement(*requirement)) {
            return validate_advertised_version(*exact);
        }
    }
    std::optional<sources::SourceIndex> index = sources::SourceIndex::deserialize(index_root, repository);
    // An index recorded from a different source than the one now configured is treated as absent,
    // so versions from the former source are not offered. The check needs both sources; if either
    // is unknown, the index is used.
    if (index && expected_source && index->source && *index->source != *expected_source) index.reset();
    if (!index) {
        throw ServiceError::config("no cached index for repository '" + std::string(repository) + "'; " +
                                   refresh_hint(repository) + " to resolve the newest version of '" +
                                   std::string(skill) + "'");
    }
    const auto entry = std::find_if(index->entries.begin(), index->entries.end(),
                                    [&](const sources::SourceIndexEntry& candidate) { return candidate.skill == skill; });
    if (entry == index->entries.end()) {
        throw ServiceError::config("skill '" + std::string(skill) + "' not found in the cached index for repository '" +
                                   std::string(repository) + "'; " + refresh_hint(repository) + " to refresh it");
    }
    // The whole list is validated before any choice is made, so one unusable version fails the
    // resolution even if it would not have been picked.
    for (const std::string& version : entry->versions) validate_advertised_version(version);
    std::optional<std::pair<foundation::semver::Version, std::string>> best;
    for (const std::string& text : entry->versions) {
        std::optional<foundation::semver::Version> version;
        try {
            version = foundation::semver::Version::parse(text);
        } catch (const foundation::semver::SemverError&) {
            // Text that passes as a path component but is not a semantic version is skipped rather
            // than failing the skill.
            continue;
        }
        const bool candidate = requirement ? requirement->matches(*version) : version->pre.empty();
        // The comparison is strict, so of two versions with equal precedence the one listed first
        // stays. The advertised text is kept beside the parsed version because that text is what
        // gets returned.
        if (candidate && (!best || foundation::semver::compare_precedence(*version, best->first) > 0)) best.emplace(*version, text);
    }
    if (best) return best->second;
    const std::string reason = requirement ? "no version of '" + std::string(skill) + "' satisfies the requested constraint"
                                           : "no stable version of '" + std::string(skill) + "' is available";
    throw ServiceError::config(reason + " in the cached index for repository '" + std::string(repository) + "'; " +
                               refresh_hint(repository) + " to refresh it");
}

// Any failure of the path component check is rethrown as a validation error that quotes the
// version and blames the repository's advertisement, keeping the original reason at the end.
std::string validate_advertised_version(std::string_view version) {
    try {
        return model::validate_path_component(version);
    } catch (const std::exception& failure) {
        throw ServiceError::validation("repository advertised an unusable version '" + std::string(version) +
                                       "': " + failure.what());
    }
}

}  // namespace plumewise::core::install
