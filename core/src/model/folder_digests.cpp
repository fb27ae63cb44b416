/*
 * Computes the digests of folders in a current and a legacy form and remembers each outcome,
 * ServiceErrors included, under the folder's device and inode. A lookup turns the path into a key
 * through key_of and runs the hasher only when the memo lacks that key. compute_current_ahead can
 * fill the current memo beforehand with helper threads; they write to slots of their own, while
 * the keys and memos change only outside the parallel parts.
 */
#include "plumewise/core/model/folder_digests.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/tree_signatures.hpp"
#include "plumewise/core/runtime/parallel_indices.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;

FolderDigests::FolderDigests(FolderListings listings, SignatureRecord* signatures)
    : FolderDigests(std::make_shared<const FolderListings>(std::move(listings)), signatures) {}

// The current hasher holds a share of the listings, so they live as long as it does; `signatures`
// is a bare pointer and, when given, must outlive this object.
FolderDigests::FolderDigests(const std::shared_ptr<const FolderListings>& listings, SignatureRecord* signatures)
    : FolderDigests(
          [listed = listings, signatures](const fs::path& folder) {
              const auto found = listed->find(folder.native());
              // A folder that is not in the listings is digested from its path alone.
              if (found == listed->end()) {
                  const auto compute = [&] { return content_digest_v2(folder); };
                  return signatures != nullptr ? signed_digest(*signatures, folder, compute) : compute();
              }
              const auto compute = [&] { return content_digest_v2(folder, found->second); };
              if (signatures == nullptr) return compute();
              return signed_digest(*signatures, folder, take_tree_signatures(folder, found->second), compute);
          },
          [](const fs::path& folder) { return legacy_content_digest(folder); }) {
    // Lets compute_current_ahead ask for helpers, which then call the current hasher from several
    // threads at once.
    side_by_side_ = true;
    // A listing knows its folder's device and inode already.
    for (const auto& [path, listed] : *listings) {
        // A listing that failed or has no signature is left out here; key_of stats that folder
        // when it is first asked for.
        if (!listed.failure && listed.signature) {
            keys_.emplace(path, FolderKey{.device = listed.signature->device, .inode = listed.signature->inode});
        }
    }
}

FolderDigests::FolderDigests(Hasher current, Hasher legacy)
    : current_hasher_(std::move(current)), legacy_hasher_(std::move(legacy)) {}

// One stat rather than resolving every component of the path: two paths that lead to the same
// folder share one reading.
FolderDigests::FolderKey FolderDigests::stat_key(std::string_view folder) {
    struct stat info {};
    const std::string path(folder);
    // An unreachable folder is keyed by its path, as it has no device and inode to go by.
    if (::stat(path.c_str(), &info) != 0) return {.unreached = path};
    return {.device = static_cast<std::uint64_t>(info.st_dev), .inode = static_cast<std::uint64_t>(info.st_ino)};
}

// The key found first stays for the life of this object, even if the path leads to another folder
// later.
const FolderDigests::FolderKey& FolderDigests::key_of(std::string_view folder) {
    auto found = keys_.find(folder);
    if (found == keys_.end()) found = keys_.emplace(std::string(folder), stat_key(folder)).first;
    return found->second;
}

// Only a ServiceError becomes an outcome to remember; any other exception passes through and
// nothing is stored for it.
FolderDigests::Outcome FolderDigests::outcome_of(const Hasher& hasher, std::string_view folder) {
    try {
        return hasher(fs::path(folder));
    } catch (const ServiceError& error) {
        return error;
    }
}

// Throws no digest failure itself: a ServiceError is stored and comes out when current() asks for
// that folder.
void FolderDigests::compute_current_ahead(const std::vector<std::string_view>& folders) {
    const std::size_t helpers = side_by_side_ ? runtime::parallel_helper_count() : 0;
    // The keys not known yet are found side by side too: a stat per folder adds up.
    std::vector<std::size_t> unknown;
    for (std::size_t index = 0; index < folders.size(); ++index) {
        if (!keys_.contains(folders[index])) unknown.push_back(index);
    }
    // One slot for each unknown path: a turn writes only its own, so the threads need no lock.
    std::vector<FolderKey> found(unknown.size());
    runtime::run_indices_in_parallel(unknown.size(), helpers,
                                     [&](std::size_t turn) { found[turn] = stat_key(folders[unknown[turn]]); });
    for (std::size_t turn = 0; turn < unknown.size(); ++turn) {
        keys_.emplace(std::string(folders[unknown[turn]]), std::move(found[turn]));
    }
    // Each folder not remembered yet, once however many paths lead to it.
    std::vector<std::size_t> wanted;
    std::set<FolderKey> seen;
    for (std::size_t index = 0; index < folders.size(); ++index) {
        const FolderKey& key = key_of(folders[index]);
        // For the paths a, b and c, where c is a link to a, `seen` takes the keys of a and b and
        // refuses c's, so `wanted` becomes {0, 1}.
        if (!current_.contains(key) && seen.insert(key).second) wanted.push_back(index);
    }
    std::vector<std::optional<Outcome>> outcomes(wanted.size());
    runtime::run_indices_in_parallel(wanted.size(), helpers, [&](std::size_t turn) {
        try {
            outcomes[turn] = outcome_of(current_hasher_, folders[wanted[turn]]);
        } catch (...) {
            // Not a digest failure: current() meets it again in the folder's own turn.
        }
    });
    for (std::size_t turn = 0; turn < wanted.size(); ++turn) {
        // A slot is empty after an exception that was no ServiceError; skipping it leaves the
        // folder for current() to hash.
        if (outcomes[turn]) current_.emplace(key_of(folders[wanted[turn]]), std::move(*outcomes[turn]));
    }
}

const std::string& FolderDigests::remembered(Memo& memo, const Hasher& hasher, const std::string& folder) {
    const FolderKey& key = key_of(folder);
    auto found = memo.find(key);
    // A failure is stored like a digest, so a folder that failed once throws the same error again
    // without another hashing.
    if (found == memo.end()) found = memo.emplace(key, outcome_of(hasher, folder)).first;
    if (const ServiceError* error = std::get_if<ServiceError>(&found->second)) throw *error;
    return std::get<std::string>(found->second);
}

const std::string& FolderDigests::current(const std::string& folder) { return remembered(current_, current_hasher_, folder); }

const std::string& FolderDigests::legacy(const std::string& folder) { return remembered(legacy_, legacy_hasher_, folder); }

bool FolderDigests::matches(const std::string& folder, std::string_view recorded) {
    // The form of the recorded text picks the digest to compare with, so the legacy hashing runs
    // only for a record that needs it.
    if (!is_sha256_hex(recorded)) return current(folder) == recorded;
    const bool matched = legacy(folder) == recorded;
    if (matched) warn_legacy_digest_accepted();
    return matched;
}

// Stops at the first match, and an empty `expected` gives false without hashing. Several digests
// of one form cost a single hashing, as the memo answers the rest.
bool FolderDigests::matches_any(const std::vector<std::string>& expected, const std::string& folder) {
    return std::any_of(expected.begin(), expected.end(),
                       [&](const std::string& digest) { return matches(folder, digest); });
}

}  // namespace plumewise::core::model
