#pragma once

// A cheap look at a project's state: enough to tell that another writer changed it, without
// reading any file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plumewise::core::service {

/// One file's or folder's size, modification time and inode, or its absence.
struct FileStamp {
    bool present = false;
    std::uintmax_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct ProjectSignature {
    std::vector<FileStamp> files;  ///< the state files', in their order
    FileStamp folder;              ///< the skills folder's own: it changes with its entries
    /// The skills folder's entries that a scan would enter, by name, sorted; empty unless asked.
    std::vector<std::string> listing;

    /// Whether the skills folder changed so shortly before `now` that another change within the
    /// file system's timestamp granularity could leave its stamp as it is; then only the listing
    /// tells the two apart.
    bool folder_is_recent(std::chrono::system_clock::time_point now) const;

    friend bool operator==(const ProjectSignature&, const ProjectSignature&) = default;
};

/// The stamps of `state_files` (the lock and the manifest, say) and of `skills_folder`, and with
/// `with_listing` the folder's listing. Every change the program makes to a project changes one
/// of them; an edit inside a skill folder that leaves them alone does not.
ProjectSignature take_project_signature(const std::vector<std::filesystem::path>& state_files,
                                        const std::filesystem::path& skills_folder, bool with_listing);

}  // namespace plumewise::core::service
