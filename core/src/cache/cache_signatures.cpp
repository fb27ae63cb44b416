/*
 * Remembers digests of cache folders so that an unchanged folder need not be hashed again. Each
 * pair of digest kind and folder has its own record file under the index folder. A lookup either
 * trusts the record when a stat check says it still holds, or hands the record, the tree's
 * signatures and the compute callback to signed_digest and then saves the record if it changed.
 */
#include "plumewise/core/cache/cache_signatures.hpp"

#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/model/tree_signatures.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"

namespace plumewise::core::cache {

namespace fs = std::filesystem;

namespace {

std::optional<model::SignedDigest> held_by_stat(const model::SignatureRecord& record, const fs::path& folder) {
    std::optional<model::SignedDigest> recorded = record.find(folder.native());
    if (recorded && model::still_holds_by_stat(*recorded, folder)) return recorded;
    return std::nullopt;
}

}  // namespace

fs::path cache_signature_file(const fs::path& cache_root, SignedKind kind, const fs::path& folder) {
    // The prefix gives one folder separate records for its two digest kinds. The path is hashed as
    // spelled, so two spellings of one folder have separate records too.
    const std::string_view prefix = kind == SignedKind::ContentDigest ? "content-digest\n" : "source-fingerprint\n";
    return model::cache_index_dir(cache_root) / "signatures" / foundation::crypto::sha256_hex(std::string(prefix) + folder.native());
}

std::string cached_signed_digest(const fs::path& cache_root, SignedKind kind, const fs::path& folder,
                                 const std::function<std::string()>& compute) {
    model::SignatureRecord record(cache_signature_file(cache_root, kind, folder));
    // The cheap way out: neither the tree signatures nor compute are needed when the stat check
    // holds.
    if (std::optional<model::SignedDigest> recorded = held_by_stat(record, folder)) return std::move(recorded->digest);
    // Taken before compute can run, so the signatures describe the folder as it was before the
    // digest was made.
    std::optional<model::TreeSignatures> now = model::take_tree_signatures(folder, model::FolderSignatures::Take);
    std::string digest = model::signed_digest(record, folder, std::move(now), compute);
    record.save_if_changed();
    return digest;
}

std::optional<model::SignedDigest> holding_record(const fs::path& cache_root, SignedKind kind, const fs::path& folder) {
    return held_by_stat(model::SignatureRecord(cache_signature_file(cache_root, kind, folder)), folder);
}

CachedDigest cached_signed_digest(const fs::path& cache_root, SignedKind kind, const fs::path& folder,
                                  std::optional<model::TreeSignatures> now, const std::function<std::string()>& compute) {
    model::SignatureRecord record(cache_signature_file(cache_root, kind, folder));
    std::string digest = model::signed_digest(record, folder, std::move(now), compute);
    record.save_if_changed();
    std::optional<model::SignedDigest> vouching = record.find(folder.native());
    // The record is returned only if it carries the very digest being returned; if it still held
    // an older one, the caller would get the digest alone.
    if (vouching && vouching->digest != digest) vouching.reset();
    return {std::move(digest), std::move(vouching)};
}

}  // namespace plumewise::core::cache
