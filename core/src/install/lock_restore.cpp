/*
 * Rebuilds skills from locked or offline-resolved facts and checks fetched content before
 * placement. restore_offline finds the cached folder for the facts and reads its identity and
 * digest afresh; pin_origin_to_locked_facts instead narrows an origin for an online fetch. In
 * install_skill both ways end in restore_from_lock, which confirms the skill's identity, asks the
 * change gate, verifies the locked facts if given, and then reads the declared dependencies. Each
 * check throws, so a result is returned only if all of them passed.
 */
#include "plumewise/core/install/lock_restore.hpp"

#include "install/fetch_by_origin_kind.hpp"

#include "plumewise/foundation/containers/overloaded.hpp"
#include "plumewise/core/cache/cache_index_files.hpp"
#include "plumewise/core/cache/content_cache.hpp"
#include "plumewise/core/cache/fetched_tree.hpp"
#include "plumewise/core/install/skill_dependencies.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/manifest/skill_identity.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"
#include "plumewise/core/repository/repository_manager.hpp"

namespace plumewise::core::install {

namespace fs = std::filesystem;
using placement::FetchedSkill;

namespace {

/// The cache entry that holds the origin's content at the given facts.
cache::CacheIdentity offline_identity(const FetchContext& context, const model::Origin& origin, const lock::Resolved& facts) {
    // The key differs by kind: for a ZIP URL the content hash on record, for git the commit, and
    // for a repository the commit if the facts name one, else the version. Repository facts with
    // version 1.2.0 and no commit give the key 1.2.0.
    return std::visit(
        foundation::containers::Overloaded{
            [&](const model::ZipUrlOrigin& zip) -> cache::CacheIdentity {
                const std::optional<cache::ZipValidator> validator = cache::ZipValidators::load(context.cache_root).lookup(zip.url);
                if (!validator) {
                    throw ServiceError::config("offline cache has no verified artifact for ZIP URL '" + zip.url + "'");
                }
                return cache::CacheIdentity::ZipUrl{validator->content_hash};
            },
            [&](const model::RepositoryOrigin& repository) -> cache::CacheIdentity {
                if (context.repositories == nullptr) throw ServiceError::config("No repositories configured");
                // A git marketplace's skill is kept by its catalogue commit; older locks name none.
                return cache::CacheIdentity::Registry{repository::resolve_repository_alias(*context.repositories, repository.repo),
                                               repository.skill, facts.commit_hash.value_or(facts.version)};
            },
            [&](const model::GitOrigin&) -> cache::CacheIdentity { return cache::CacheIdentity::Git{facts.commit_hash.value_or("")}; },
            [](const model::LocalOrigin&) -> cache::CacheIdentity {
                // restore_offline sends local origins to the normal fetch before this point; the
                // case exists because std::visit needs a handler for each alternative.
                throw ServiceError::invalid_operation("local origins are fetched, not restored from the cache");
            },
        },
        origin.value());
}

/// The skill's folder in the entry, used where it lies: below the origin's subdirectory for git.
/// Only that folder is copied out, so only it is held to what a copy refuses, as online: an entry
/// of many skills is not walked whole for each.
fs::path offline_skill_root(const cache::CacheEntry& entry, const model::Origin& origin) {
    fs::path tree = entry.path;
    // The subdirectory is applied before the search for a skill root, so that the search sees only
    // that part of the checkout.
    if (const auto* git = origin.get_if<model::GitOrigin>(); git != nullptr && git->subdir) {
        tree = cache::resolve_checkout_subdir(entry.path, *git->subdir);
    }
    fs::path skill_dir = cache::locate_single_skill_root(tree);
    placement::refuse_uncopyable_skill_tree(skill_dir);
    return skill_dir;
}

/// A locked ZIP URL skill comes from the cached artifact that holds its locked content, which
/// need not be the one the URL's record names: another project may have taken newer bytes since.
std::optional<fs::path> locked_zip_skill_dir(const FetchContext& context, const model::ZipUrlOrigin& zip,
                                             const lock::Resolved& facts) {
    // Without a locked digest there is nothing to search by, and the artifact is then picked by
    // the URL's record in offline_identity.
    if (!facts.checksum || !context.locked) return std::nullopt;
    const std::optional<cache::ZipValidator> validator = cache::ZipValidators::load(context.cache_root).lookup(zip.url);
    if (!validator) return std::nullopt;  // refused as an artifact never fetched
    // The recorded hash is tried first. If the record names artifact B but the lock was made from
    // A, the digest of B differs and the other artifacts are searched until A turns up.
    std::optional<fs::path> held = cached_zip_holding(context.cache_root, *facts.checksum, validator->content_hash);
    if (!held) throw zip_content_changed(context.locked->label, zip.url);
    return held;
}

fs::path offline_skill_dir(const FetchContext& context, const model::Origin& origin, const lock::Resolved& facts) {
    // A ZIP URL is first looked up by content. Only if that gives nothing does the identity lookup
    // below run; for a URL with no record it throws the error that says so.
    if (const auto* zip = origin.get_if<model::ZipUrlOrigin>()) {
        if (std::optional<fs::path> held = locked_zip_skill_dir(context, *zip, facts)) return std::move(*held);
    }
    const cache::CacheIdentity identity = offline_identity(context, origin, facts);
    const std::optional<cache::CacheEntry> entry = cache::ContentCache(context.cache_root).lookup(identity);
    if (!entry) {
        throw ServiceError::config("required offline artifact is missing from the cache: " + debug_string(identity));
    }
    return offline_skill_root(*entry, origin);
}

std::vector<placement::DependencyRequest> declared_dependencies(const FetchContext& context, const model::Origin& origin,
                                                                 const FetchedSkill& fetched) {
    if (fetched.manifest_listed_absent) return {};
    const fs::path& skill_dir = fetched.skill_dir;
    const fs::path manifest_path = skill_dir / model::kProjectManifestFileName;
    // With an error code, a path that cannot be examined counts as having no manifest instead of
    // throwing.
    std::error_code ignored;
    if (!fs::exists(manifest_path, ignored)) return {};
    const manifest::ProjectManifest manifest =
        config_as(ServiceError::Kind::Validation, [&] { return manifest::load_project_manifest(manifest_path); });
    return load_skill_dependencies(context.project_root, manifest, skill_dir, origin);
}

}  // namespace

model::Origin pin_origin_to_locked_facts(const model::Origin& origin, const lock::Resolved& locked, std::string_view label) {
    if (const auto* git = origin.get_if<model::GitOrigin>()) {
        // A branch or tag is replaced by the commit, so a branch that moved since still gives the
        // locked content. install_skill has already refused a missing commit through
        // check_locked_facts, so the empty fallback is not used on that way.
        return model::GitOrigin{git->url, model::GitRef::commit(locked.commit_hash.value_or("")), git->subdir};
    }
    if (const auto* repository = origin.get_if<model::RepositoryOrigin>()) {
        return with_context("locked repository skill '" + std::string(label) + "' has an invalid version: ", [&] {
            return model::RepositoryOrigin{repository->repo, repository->skill, model::parse_version_requirement(locked.version)};
        });
    }
    // ZIP URLs and local paths have no reference to narrow. verify_locked_facts checks what they
    // produced after the fetch.
    return origin;
}

FetchedSkill restore_offline(const FetchContext& context, const model::Origin& origin, const lock::Resolved& facts) {
    if (origin.kind() == model::Origin::Kind::Local) return fetch_origin_to_cache(context, origin);

    fs::path skill_dir = offline_skill_dir(context, origin, facts);
    placement::SkillMdRead skill_md = placement::reread_skill_md(skill_dir, std::nullopt);
    manifest::SkillIdentity skill = manifest::apply_skill_level_manifest(skill_dir, skill_md.front_matter);
    // The version comes from the content itself, so that the later comparison with the lock means
    // something. The commit is copied from the facts; for git it was the cache key.
    lock::Resolved resolved{.version = skill.version, .commit_hash = facts.commit_hash};
    cache::CachedDigest digest = tree_digest(context.cache_root, skill_dir);
    resolved.checksum = std::move(digest.digest);
    return {std::move(skill_dir), std::move(resolved), {}, std::move(skill_md), std::move(digest.record), std::move(skill)};
}

placement::InstalledSkill restore_from_lock(const FetchContext& context, const model::Origin& origin, FetchedSkill fetched,
                                             const std::optional<std::string>& requested,
                                             const std::optional<lock::Resolved>& locked, const managed::ChangeGate& gate) {
    // The fetch read SKILL.md and the skill-level manifest just now; a fetch that did not is read here.
    // The placement reads both again under the lease, since a folder the fetch did not make (a
    // cache entry, the user's own) may change meanwhile.
    if (!fetched.identity) {
        fetched.skill_md = placement::reread_skill_md(fetched.skill_dir, fetched.skill_md);
        fetched.identity = manifest::apply_skill_level_manifest(fetched.skill_dir, fetched.skill_md->front_matter);
    }
    // A copy, not a reference: fetched is moved in the return below while found is still needed.
    const std::string found = fetched.identity->id.str();
    // No requested ID means that whatever identity the content declares is accepted.
    if (requested && !cache::skill_name_matches(*requested, found, origin.kind())) {
        throw ServiceError::validation("origin for '" + *requested + "' produced skill '" + found +
                                       "'; refusing to install under the wrong identity");
    }
    // The gate is asked about the ID found in the content, and before the lock check, so its
    // refusal is the one reported when both would fail.
    if (std::optional<ServiceError> refusal = gate.refusal({.skill_id = found,
                                                            .content_digest = fetched.resolved.checksum,
                                                            .skill_dir = fetched.skill_dir,
                                                            .editable = origin.is_editable_local()})) {
        throw *refusal;
    }
    if (locked) {
        verify_locked_facts(requested.value_or(found), origin.kind(), origin.is_editable_local(), *locked,
                            fetched.resolved, fetched.skill_dir);
    }
    // Read before fetched is moved into the result.
    std::vector<placement::DependencyRequest> dependencies = declared_dependencies(context, origin, fetched);
    return {origin, std::move(fetched), found, std::move(dependencies)};
}

void verify_locked_facts(std::string_view label, model::Origin::Kind kind, bool editable, const lock::Resolved& locked,
                         const lock::Resolved& fetched, const fs::path& skill_dir) {
    const std::string name = std::string(label);
    // Version and commit also bind an editable local skill; only the digest check further down is
    // waived for it.
    if (locked.version != fetched.version) {
        throw ServiceError::validation("locked version for '" + name + "' is " + locked.version +
                                       ", but the origin produced " + fetched.version);
    }
    // A lock without a commit accepts any fetched commit, while a locked commit also refuses a
    // fetch that names none.
    if (locked.commit_hash && fetched.commit_hash != locked.commit_hash) {
        throw ServiceError::validation("locked commit for '" + name + "' does not match the fetched commit");
    }
    if (kind == model::Origin::Kind::Local && editable) return;
    if (!locked.checksum) {
        throw ServiceError::validation("locked skill '" + name +
                                       "' has no checksum; run an explicit update to establish verified contents");
    }
    // Equal digests settle it without reading the folder. Otherwise, also when the fetch recorded
    // no checksum, the folder itself is compared, and only a mismatch there is refused.
    if (fetched.checksum == locked.checksum) return;
    if (!model::content_digest_matches(skill_dir, *locked.checksum)) {
        // A repository's catalogue may have moved on since the lock was written (older locks of a
        // git marketplace name no catalogue commit to go back to): an update takes the new content.
        const std::string hint =
            kind == model::Origin::Kind::Repository ? "; run `plumewise skill update " + name + "` to take the new content" : "";
        throw ServiceError::validation("locked checksum for '" + name + "' does not match the fetched contents" + hint);
    }
}

}  // namespace plumewise::core::install
