/*
 * Turns an origin into a fetched skill with its identity and resolved facts. fetch_origin_to_cache
 * picks the fetch by origin kind, reads SKILL.md in the folder that comes back, applies the
 * skill-level manifest, and settles the checksum last. File signatures and a held digest record
 * travel in FetchedSkillFolder, so what a cache lookup already learned spares a manifest look or a
 * second digest. The helpers between serve the per-kind fetches: they find the skill folder in
 * cache entries and archives, publish to the cache, and remember resolved git refs under a mutex.
 */
#include "plumewise/core/install/fetch_origin.hpp"

#include <fstream>

#include "install/fetch_by_origin_kind.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/cache/cache_signatures.hpp"
#include "plumewise/core/cache/fetched_tree.hpp"
#include "plumewise/core/cache/zip_extract.hpp"
#include "plumewise/core/install/zip_url_fetch.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/manifest/skill_identity.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::install {

namespace fs = std::filesystem;

namespace {

// A lock counts here when it carries a checksum; without one the URL is fetched as if unlocked.
// The workspace is returned with the folder, which may lie inside it.
FetchedSkillFolder fetch_zip_url_origin(const FetchContext& context, const model::ZipUrlOrigin& origin) {
    placement::FetchWorkspace workspace = placement::FetchWorkspace::create();
    std::optional<LockedZipContent> locked;
    if (context.locked && context.locked->facts.checksum) {
        locked = LockedZipContent{context.locked->label, *context.locked->facts.checksum, context.locked->cached_content};
    }
    fs::path skill_dir = fetch_zip_url(context.http, context.cache_root, origin.url, workspace.path(), locked);
    return {std::move(skill_dir), std::move(workspace), std::nullopt};
}

FetchedSkillFolder fetch_tree(const FetchContext& context, const model::Origin& origin) {
    switch (origin.kind()) {
        case model::Origin::Kind::Git:
            return fetch_git_origin(context, *origin.get_if<model::GitOrigin>());
        case model::Origin::Kind::Local:
            return fetch_local_origin(context, *origin.get_if<model::LocalOrigin>());
        case model::Origin::Kind::ZipUrl:
            return fetch_zip_url_origin(context, *origin.get_if<model::ZipUrlOrigin>());
        case model::Origin::Kind::Repository:
            return fetch_repository_origin(context, *origin.get_if<model::RepositoryOrigin>());
    }
    // Each case returns, so this is reached by a kind value outside the enumerators listed.
    throw ServiceError::invalid_operation("unknown origin kind");
}

}  // namespace

cache::CachedDigest tree_digest(const fs::path& cache_root, const fs::path& skill_dir,
                                std::optional<model::TreeSignatures> signatures) {
    const auto compute = [&] { return model::content_digest_v2(skill_dir); };
    // The test is on path text, with no link resolved. For cache root /c, /c/git/ab gives "git/ab"
    // and is inside; /w/x gives "../w/x" and is outside; the root itself gives ".". An absolute
    // path against a relative one gives an empty path, which also counts as outside and is
    // digested directly, with no record.
    const fs::path relative = skill_dir.lexically_normal().lexically_relative(cache_root.lexically_normal());
    const bool in_cache = !relative.empty() && *relative.begin() != ".." && relative != ".";
    if (!in_cache) return {compute(), std::nullopt};
    if (!signatures) signatures = model::take_tree_signatures(skill_dir, model::FolderSignatures::Take);
    return cache::cached_signed_digest(cache_root, cache::SignedKind::ContentDigest, skill_dir, std::move(signatures), compute);
}

std::string declared_version(const fs::path& skill_dir) {
    return manifest::apply_skill_level_manifest(skill_dir, placement::read_skill_md(skill_dir)).version;
}

fs::path cached_skill_root(const cache::CacheEntry& entry) {
    // Checked over the whole entry before the search, so a link beside the skill folder refuses
    // the entry too.
    placement::refuse_uncopyable_skill_tree(entry.path);
    return cache::locate_single_skill_root(entry.path, cache::FetchedFrom::DownloadedArchive);
}

std::optional<FetchedSkillFolder> held_skill_folder(const fs::path& cache_root, const fs::path& entry_path) {
    // A record that holds lists only folders and regular files, as a tree that could be signed holds
    // only them: nothing its copy refuses.
    std::optional<model::SignedDigest> held = cache::holding_record(cache_root, cache::SignedKind::ContentDigest, entry_path);
    if (!held || !model::find_file(held->signatures, model::kSkillFileName)) return std::nullopt;
    // Copied, since the record is moved whole into held_digest and the result carries the
    // signatures in both places.
    model::TreeSignatures signatures = held->signatures;
    return FetchedSkillFolder{entry_path, {}, std::nullopt, std::move(signatures), std::move(held)};
}

// Tries the cheapest proof first: the digest record, then one signing walk, then a search for the
// skill folder below the top.
FetchedSkillFolder cached_skill_folder(const fs::path& cache_root, const cache::CacheEntry& entry) {
    if (std::optional<FetchedSkillFolder> held = held_skill_folder(cache_root, entry.path)) return std::move(*held);
    std::optional<model::TreeSignatures> signatures = model::take_tree_signatures(entry.path, model::FolderSignatures::Take);
    // A tree that could not be signed gets its specific refusal here; if nothing is refused, the
    // fetch goes on without signatures.
    if (!signatures) placement::refuse_uncopyable_skill_tree(entry.path);
    // The walk saw a SKILL.md at the top: the entry is the skill's folder.
    if (signatures && model::find_file(*signatures, model::kSkillFileName)) return {entry.path, {}, std::nullopt, std::move(signatures)};
    fs::path skill_dir = cache::locate_single_skill_root(entry.path);
    // The signatures describe the entry from its top. Kept for a skill in a subfolder, they would
    // make fetch_origin_to_cache look for the manifest in the wrong folder's list.
    if (skill_dir != entry.path) signatures.reset();
    return {std::move(skill_dir), {}, std::nullopt, std::move(signatures)};
}

void write_workspace_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, so a failed final flush is reported as well as a failed open or
    // write.
    out.close();
    if (!out) model::throw_io(std::make_error_code(std::errc::io_error));
}

fs::path unpack_archive(const fs::path& archive, const fs::path& workspace) {
    // A folder of its own keeps the search for the skill away from the archive, which may sit in
    // the same workspace.
    const fs::path extracted = workspace / "extracted";
    std::error_code error;
    fs::create_directories(extracted, error);
    model::throw_if_failed(error);
    cache::extract_zip_safely(archive, extracted);
    return cache::locate_single_skill_root(extracted, cache::FetchedFrom::DownloadedArchive);
}

void publish_best_effort(const cache::ContentCache& cache, const cache::CacheIdentity& identity, const fs::path& folder,
                         std::string_view what, cache::CachedLinks links) {
    try {
        cache.put_directory(identity, folder, links);
    } catch (const ServiceError& error) {
        logging::warn(kFetchLogTarget, "failed to publish {} to content cache: {}", what, error.what());
    }
}

// Returns a copy made under the lock, so a later remember cannot change what the caller holds.
std::optional<std::string> GitRefMemo::find(const std::string& url, const std::string& ref_key) const {
    const std::lock_guard guard(mutex_);
    const auto found = commits_.find({url, ref_key});
    if (found == commits_.end()) return std::nullopt;
    return found->second;
}

void GitRefMemo::remember(const std::string& url, const std::string& ref_key, const std::string& commit) {
    const std::lock_guard guard(mutex_);
    // A later commit for the same URL and ref key replaces the earlier one.
    commits_.insert_or_assign({url, ref_key}, commit);
}

FetchContext FetchContext::for_service(const service::PlumewiseService& service) {
    // Members not named here keep their defaults. The repositories pointer is a bare one, so the
    // context does not keep the manager alive.
    return FetchContext{.cache_root = service.cache_dir(),
                        .project_root = service.project_root(),
                        .repositories = service.repository_manager().get(),
                        .git = storage::GitStorage()};
}

placement::FetchedSkill fetch_origin_to_cache(const FetchContext& context, const model::Origin& origin) {
    FetchedSkillFolder tree = fetch_tree(context, origin);
    placement::SkillMdRead skill_md = placement::reread_skill_md(tree.skill_dir, std::nullopt);
    // True just when signatures were taken and list no manifest; without signatures absence is
    // unknown and the manifest is looked for. This must come before the signatures are moved into
    // tree_digest.
    const bool manifest_absent =
        tree.signatures && model::find_file(*tree.signatures, model::kProjectManifestFileName) == nullptr;
    manifest::SkillIdentity identity = manifest::apply_skill_level_manifest(
        tree.skill_dir, skill_md.front_matter,
        manifest_absent ? manifest::SkillManifestLookup::ListedAbsent : manifest::SkillManifestLookup::Look);
    lock::Resolved resolved{.version = identity.version, .commit_hash = std::move(tree.commit)};
    std::optional<model::SignedDigest> checksum_record;
    // A held record gives the checksum without reading the files again. Otherwise the folder is
    // digested, except for an editable local origin, which is left with neither checksum nor
    // record.
    if (tree.held_digest) {
        resolved.checksum = tree.held_digest->digest;
        checksum_record = std::move(tree.held_digest);
    } else if (!origin.is_editable_local()) {
        cache::CachedDigest digest = tree_digest(context.cache_root, tree.skill_dir, std::move(tree.signatures));
        resolved.checksum = std::move(digest.digest);
        checksum_record = std::move(digest.record);
    }
    return {std::move(tree.skill_dir), std::move(resolved), std::move(tree.workspace), std::move(skill_md),
            std::move(checksum_record), std::move(identity), manifest_absent};
}

}  // namespace plumewise::core::install
