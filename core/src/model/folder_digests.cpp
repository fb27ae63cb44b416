#include "plumewise/core/model/folder_digests.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/runtime/parallel_indices.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;

FolderDigests::FolderDigests()
    : FolderDigests([](const fs::path& folder) { return content_digest_v2(folder); },
                    [](const fs::path& folder) { return legacy_content_digest(folder); }) {
    side_by_side_ = true;
}

FolderDigests::FolderDigests(Hasher current, Hasher legacy)
    : current_hasher_(std::move(current)), legacy_hasher_(std::move(legacy)) {}

// One stat rather than resolving every component of the path: two paths that lead to the same
// folder share one reading.
FolderDigests::FolderKey FolderDigests::key_of(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return {.unreached = folder};
    return {.device = static_cast<std::uint64_t>(info.st_dev), .inode = static_cast<std::uint64_t>(info.st_ino)};
}

FolderDigests::Outcome FolderDigests::outcome_of(const Hasher& hasher, const fs::path& folder) {
    try {
        return hasher(folder);
    } catch (const ServiceError& error) {
        return error;
    }
}

void FolderDigests::compute_current_ahead(const std::vector<fs::path>& folders) {
    const std::size_t helpers = side_by_side_ ? runtime::parallel_helper_count() : 0;
    std::vector<FolderKey> keys;
    keys.reserve(folders.size());
    for (const fs::path& folder : folders) keys.push_back(key_of(folder));
    // Each folder not remembered yet, once however many paths lead to it.
    std::vector<std::size_t> wanted;
    std::set<FolderKey> seen;
    for (std::size_t index = 0; index < folders.size(); ++index) {
        if (!current_.contains(keys[index]) && seen.insert(keys[index]).second) wanted.push_back(index);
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
        if (outcomes[turn]) current_.emplace(keys[wanted[turn]], std::move(*outcomes[turn]));
    }
}

const std::string& FolderDigests::remembered(Memo& memo, const Hasher& hasher, const fs::path& folder) {
    const FolderKey key = key_of(folder);
    auto found = memo.find(key);
    if (found == memo.end()) found = memo.emplace(key, outcome_of(hasher, folder)).first;
    if (const ServiceError* error = std::get_if<ServiceError>(&found->second)) throw *error;
    return std::get<std::string>(found->second);
}

const std::string& FolderDigests::current(const fs::path& folder) { return remembered(current_, current_hasher_, folder); }

const std::string& FolderDigests::legacy(const fs::path& folder) { return remembered(legacy_, legacy_hasher_, folder); }

bool FolderDigests::matches(const fs::path& folder, std::string_view recorded) {
    if (!is_sha256_hex(recorded)) return current(folder) == recorded;
    const bool matched = legacy(folder) == recorded;
    if (matched) warn_legacy_digest_accepted();
    return matched;
}

bool FolderDigests::matches_any(const std::vector<std::string>& expected, const fs::path& folder) {
    return std::any_of(expected.begin(), expected.end(),
                       [&](const std::string& digest) { return matches(folder, digest); });
}

}  // namespace plumewise::core::model
