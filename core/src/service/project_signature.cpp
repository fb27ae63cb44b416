/*
 * Takes a snapshot of the stat data of given state files and of the skills folder, so that a
 * change shows as a difference between two snapshots. The folder's entry names are added only on
 * request, and folder_is_recent tells when the folder's time stamp is too young to be relied on
 * alone.
 */
#include "plumewise/core/service/project_signature.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "plumewise/core/storage/skill_dir_walk.hpp"

namespace plumewise::core::service {

namespace fs = std::filesystem;

namespace {

// Coarser than any file system's timestamps that a project may sit on (some keep whole seconds,
// FAT two).
constexpr std::chrono::seconds kTimestampGranularity{2};

FileStamp stamp_of(const fs::path& file) {
    struct stat status {};
    // Any failure of stat gives a default stamp, so a missing file is a comparable state and not
    // an error.
    if (::stat(file.c_str(), &status) != 0) return {};
    return {.present = true,
            .size = static_cast<std::uintmax_t>(status.st_size),
            .modified_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
            .inode = static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

bool ProjectSignature::folder_is_recent(std::chrono::system_clock::time_point now) const {
    const std::chrono::nanoseconds modified{folder.modified_ns};
    // A folder modified 1.5 seconds ago is recent, one modified exactly 2 seconds ago is not. A
    // stamp in the future gives a negative age and counts as recent.
    return now.time_since_epoch() - modified < kTimestampGranularity;
}

ProjectSignature take_project_signature(const std::vector<fs::path>& state_files, const fs::path& skills_folder,
                                        bool with_listing) {
    ProjectSignature signature;
    // Stamps carry no path, so signatures are comparable only if the files were passed in the same
    // order.
    for (const fs::path& file : state_files) signature.files.push_back(stamp_of(file));
    signature.folder = stamp_of(skills_folder);
    if (!with_listing) return signature;
    fs::directory_iterator listing = storage::list_skill_dir(skills_folder);
    while (std::optional<fs::path> entry = storage::next_skill_dir_entry(listing)) {
        signature.listing.push_back(entry->filename().string());
    }
    // Directory iteration has no specified order; unsorted, the same folder could look changed.
    std::sort(signature.listing.begin(), signature.listing.end());
    return signature;
}

}  // namespace plumewise::core::service
