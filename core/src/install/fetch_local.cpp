// Local origins: a folder or a ZIP archive on this machine. An editable folder is used where it
// is, and so is content the cache holds already; anything else is copied into a workspace and
// published to the cache.

#include "install/fetch_by_origin_kind.hpp"
#include "plumewise/core/cache/fetched_tree.hpp"
#include "plumewise/core/cache/source_fingerprint.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"

namespace plumewise::core::install {

namespace fs = std::filesystem;

namespace {

fs::path absolute_local_path(const FetchContext& context, const fs::path& path) {
    if (path.is_absolute()) return path;
    if (context.project_root) return *context.project_root / path;
    std::error_code error;
    const fs::path current = fs::current_path(error);
    model::throw_if_failed(error);
    return current / path;
}

// Case-sensitive on purpose: "SKILL.ZIP" is a file, not an archive.
bool is_local_archive(const fs::path& path, const fs::file_status& status) {
    return fs::is_regular_file(status) && path.extension() == ".zip";
}

FetchedSkillFolder fetch_archive(const cache::ContentCache& cache, const fs::path& archive) {
    const cache::CacheIdentity identity(cache::CacheIdentity::Local{foundation::crypto::sha256_hex(model::read_text_file(archive))});
    if (const std::optional<cache::CacheEntry> entry = cache.lookup(identity)) return cached_skill_folder(cache.root(), *entry);

    placement::FetchWorkspace workspace = placement::FetchWorkspace::create();
    fs::path skill_dir = unpack_archive(archive, workspace.path());
    publish_best_effort(cache, identity, skill_dir, "local zip contents");
    return {std::move(skill_dir), std::move(workspace), std::nullopt};
}

// The folder `root` holding SKILL.md, with its fingerprint where already known.
FetchedSkillFolder fetch_folder(const cache::ContentCache& cache, const fs::path& root, std::optional<std::string> fingerprint) {
    if (!fingerprint) fingerprint = cache::cached_local_source_fingerprint(cache.root(), root);
    const cache::CacheIdentity identity(cache::CacheIdentity::Local{std::move(*fingerprint)});
    // The entry's record, where it holds, shows the entry there: no look at it before.
    if (const std::optional<fs::path> entry_path = cache.entry_path(identity)) {
        if (std::optional<FetchedSkillFolder> held = held_skill_folder(cache.root(), *entry_path)) return std::move(*held);
    }
    if (const std::optional<cache::CacheEntry> entry = cache.lookup(identity)) return cached_skill_folder(cache.root(), *entry);

    placement::FetchWorkspace workspace = placement::FetchWorkspace::create();
    fs::path copied = workspace.path() / "copied";
    placement::copy_skill_tree(root, copied);
    publish_best_effort(cache, identity, copied, "local source");
    return {std::move(copied), std::move(workspace), std::nullopt};
}

// The fingerprint of the folder at `path` where its record still holds by stats alone and shows
// SKILL.md at its top: the folder is then the skill's own, no link, and no archive.
std::optional<std::string> held_fingerprint(const fs::path& cache_root, const fs::path& path) {
    std::optional<model::SignedDigest> held = cache::holding_record(cache_root, cache::SignedKind::SourceFingerprint, path);
    if (!held || !model::find_file(held->signatures, model::kSkillFileName)) return std::nullopt;
    return std::move(held->digest);
}

}  // namespace

FetchedSkillFolder fetch_local_origin(const FetchContext& context, const model::LocalOrigin& origin) {
    const fs::path path = absolute_local_path(context, origin.path);
    if (!origin.editable) {
        if (std::optional<std::string> fingerprint = held_fingerprint(context.cache_root, path)) {
            return fetch_folder(cache::ContentCache(context.cache_root), path, std::move(fingerprint));
        }
    }
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) throw ServiceError::invalid_operation("Local path does not exist: " + path.string());
    const cache::ContentCache cache(context.cache_root);
    if (is_local_archive(path, status)) return fetch_archive(cache, path);
    if (origin.editable) return {cache::locate_single_skill_root(path), {}, std::nullopt};
    return fetch_folder(cache, cache::locate_single_skill_root(path), std::nullopt);
}

}  // namespace plumewise::core::install
