/*
 * Undoes a change that was cut short, working from its markers and the recovery folders they name.
 * recover_interrupted_change merges the markers into one record and checks each folder that still
 * holds something, so that a refusal comes before any path is altered. Only then does it put
 * entries back, last folder first, and remove the markers, the temporary leftovers and the
 * folders, in that order. While the markers stand, a run that stopped halfway can be repeated.
 * remove_unnamed_backups is a separate sweep for backup folders that still carry a temporary name.
 */
#include "project_state/interrupted_change.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_state/recovery_folder.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/project_state/recovery_index.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/core/project_state/managed_entry.hpp"
#include "project_state/put_back.hpp"

namespace plumewise::core::project_state {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "plumewise_core::project_state";
// A marker is four or five short lines; anything larger was not written by a lease.
constexpr std::uintmax_t kMaxMarkerBytes = 64 * 1024;

/// What the markers of one interrupted change say.
struct MarkerRecord {
    // For these three texts the first non-empty value found across the markers wins; later ones
    // are ignored.
    std::string operation;
    std::string project;
    std::string destination;
    std::vector<fs::path> folders;  ///< in the order they were named, without repeats
};

[[noreturn]] void refuse(const fs::path& marker) { throw ServiceError::invalid_operation(interrupted_message(marker)); }

// Adds one marker to the shared record, so it is called once for each marker. Lines without " = "
// and unknown keys are skipped, not refused.
void read_marker(const fs::path& marker, MarkerRecord& record) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(marker, error);
    // The status is that of the marker itself, so a link is refused even when it leads to a
    // regular file, and so is a missing marker. The size is checked before the text is loaded into
    // memory.
    if (!fs::is_regular_file(status) || fs::file_size(marker, error) > kMaxMarkerBytes || error) refuse(marker);
    std::string text;
    try {
        text = foundation::files::read_file(marker);
    } catch (const fs::filesystem_error&) {
        refuse(marker);
    }
    for (std::size_t start = 0; start < text.size();) {
        // A last line without a newline ends at the text's size: for "a = b" end is 5 and start
        // becomes 6, which stops the loop.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        // Only the first separator splits the line, so a path may contain one: "project = /a = b"
        // gives the value "/a = b".
        const std::size_t equals = line.find(" = ");
        if (equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals);
        const std::string value(line.substr(equals + 3));
        if (key == "operation" && record.operation.empty()) record.operation = value;
        if (key == "project" && record.project.empty()) record.project = value;
        if (key == "destination" && record.destination.empty()) record.destination = value;
        // Several markers may name the same folder. Kept twice, it would be put back twice, and
        // the second pass would find it already removed.
        if (key == "recovery" && std::find(record.folders.begin(), record.folders.end(), value) == record.folders.end()) {
            record.folders.emplace_back(value);
        }
    }
}

// True for a missing path or an empty folder. A file, a link or a folder that cannot be listed
// counts as holding something, so it has to pass the strict checks instead of being skipped.
bool holds_nothing(const fs::path& folder) {
    const std::optional<fs::file_type> type = own_file_type(folder);
    if (!type) return true;
    std::error_code error;
    return *type == fs::file_type::directory && fs::is_empty(folder, error) && !error;
}

// Compares text only, after normalizing. For project /p, /p/.plumewise/recovery/a passes, while
// /p/.plumewise/recovery/a/b and /p/.plumewise/recovery/../a do not.
bool in_recovery_folder(const fs::path& folder, const fs::path& project_root) {
    return folder.lexically_normal().parent_path() == project_recovery_folder(project_root).lexically_normal();
}

// Works on whole path components: under root /a/b, /a/b/c gives "c" and passes, /a/bc gives
// "../bc" and fails. The root itself gives "." and fails too, so no entry can replace the root.
bool lexically_within(const fs::path& path, const fs::path& root) {
    const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

/// No link on the way from `root` down to `path`'s parent: a restore must not be led elsewhere.
bool reached_without_links(const fs::path& path, const fs::path& root) {
    fs::path walked = root.lexically_normal();
    const fs::path relative = path.lexically_normal().lexically_relative(walked);
    // Stops before the last part, since the entry itself may be a link that the restore replaces.
    // For root /p and path /p/a/b/c it looks at /p/a and /p/a/b.
    for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end(); ++part) {
        walked /= *part;
        if (own_file_type(walked) == fs::file_type::symlink) return false;
    }
    return true;
}

/// The indexed entries of `folder`, when the folder is this project's and every entry goes back
/// inside the project or its destination; none otherwise.
std::optional<RecoveryIndex> trusted_index(const fs::path& folder, const fs::path& project_root,
                                                         const fs::path& destination) {
    if (!in_recovery_folder(folder, project_root)) return std::nullopt;
    // A link standing where the backup folder should be is not followed, even if it leads to a
    // folder.
    if (own_file_type(folder) != fs::file_type::directory) return std::nullopt;
    std::optional<RecoveryIndex> index;
    try {
        index = read_recovery_index(folder);
    } catch (const ServiceError&) {
        // An unreadable index ends the same way as a missing one: the caller refuses and leaves
        // the markers alone.
        return std::nullopt;
    }
    if (!index) return std::nullopt;
    for (const JournalEntry& entry : index->entries) {
        // An entry below the destination is judged from there, any other from the project root.
        // One entry below neither rejects the whole folder, so a backup is never put back in part.
        const fs::path& root = lexically_within(entry.path, destination) ? destination : project_root;
        if (!lexically_within(entry.path, root) || !reached_without_links(entry.path, root)) return std::nullopt;
    }
    return index;
}

void remove_markers(std::span<const fs::path> markers) {
    // A marker that is already gone counts as removed. Any other failure throws and leaves the
    // markers after it in place.
    for (const fs::path& marker : markers) {
        if (::unlink(marker.c_str()) != 0 && errno != ENOENT) model::throw_io_from_errno();
    }
}

// The temporary files and staging folders the interrupted change was making beside the paths it
// changed.
void remove_change_leftovers(const std::vector<std::pair<fs::path, RecoveryIndex>>& restored) {
    std::vector<fs::path> folders;
    for (const auto& [folder, index] : restored) {
        for (const JournalEntry& entry : index.entries) folders.push_back(entry.path.parent_path());
    }
    // Entries often share a parent; each parent is then listed once.
    foundation::containers::sort_unique(folders);
    std::error_code ignored;
    // Paths are collected first and removed afterwards, so that no folder changes while it is
    // being listed.
    std::vector<fs::path> leftovers;
    for (const fs::path& folder : folders) {
        for (const fs::directory_entry& item : fs::directory_iterator(folder, ignored)) {
            const std::string name = item.path().filename().string();
            if (name.starts_with(model::kAtomicTempPrefix) || name.starts_with(kInstallStagingPrefix)) leftovers.push_back(item.path());
        }
    }
    for (const fs::path& leftover : leftovers) remove_path_no_follow(leftover);
}

std::string restore_failure(const fs::path& marker, const fs::path& folder, const std::exception& failure) {
    return interrupted_message(marker) + "; putting back its backups in '" + folder.string() + "' failed: " +
           failure.what() + "; once that is fixed, `plumewise project install` (`plumewise --global project install` for "
                             "global skills) puts them back";
}

}  // namespace

std::string interrupted_message(const fs::path& marker) {
    return "A previous Plumewise mutation was interrupted; inspect '" + marker.string() +
           "' before changing managed state";
}

// Needs at least one marker, because the refusals and the log notices name the first one.
void recover_interrupted_change(std::span<const fs::path> markers, const fs::path& project_root,
                                const fs::path& destination) {
    MarkerRecord record;
    for (const fs::path& marker : markers) read_marker(marker, record);
    const std::string operation = record.operation.empty() ? "unknown" : record.operation;

    // This pass only reads. If the third of three folders is refused, the first two have not been
    // touched.
    std::vector<std::pair<fs::path, RecoveryIndex>> restorable;
    for (const fs::path& folder : record.folders) {
        // Comes before the ownership check: a folder with nothing in it has nothing to undo,
        // whichever project the marker names.
        if (holds_nothing(folder)) continue;
        // Backups of another project, or that do not say what they are: for a person to look at.
        if (record.project != project_root.string() || record.destination != destination.string()) refuse(markers.front());
        std::optional<RecoveryIndex> index = trusted_index(folder, project_root, destination);
        if (!index) refuse(markers.front());
        restorable.emplace_back(folder, std::move(*index));
    }

    // The last change named is undone first, down to the state before the first. A folder put
    // back goes at once: a later run must not undo it again over what the earlier folders restore.
    for (auto backup = restorable.rbegin(); backup != restorable.rend(); ++backup) {
        try {
            put_back_entries(backup->second.entries, backup->first, backup->second.restore_begun);
            remove_path_no_follow(backup->first);
        } catch (const ServiceError& failure) {
            // The markers are still in place here. On the next run the folders already put back
            // are missing, so holds_nothing skips them and the work resumes at the one that
            // failed.
            throw ServiceError::invalid_operation(restore_failure(markers.front(), backup->first, failure));
        }
    }
    // Markers go only after every folder is back. Were they removed sooner, a failed restore would
    // leave backups that no marker names.
    remove_markers(markers);
    // The indexes are still in memory, although their folders are gone by now.
    remove_change_leftovers(restorable);
    // Covers the empty folders skipped above as well. A marker may name any path, so one outside
    // the recovery folder is left as it is.
    for (const fs::path& folder : record.folders) {
        if (in_recovery_folder(folder, project_root)) remove_path_no_follow(folder);
    }
    std::error_code ignored;
    fs::remove(project_recovery_folder(project_root), ignored);  // only when nothing else is left in it
    if (restorable.empty()) {
        logging::warn(kLogTarget, "Cleared the marker of an interrupted change ({}) that held no backups: {}", operation,
                      markers.front().string());
    } else {
        logging::warn(kLogTarget, "Put back the state before an interrupted change ({}) from its backups in {}", operation,
                      restorable.front().first.string());
    }
}

void remove_unnamed_backups(const fs::path& project_root) {
    const fs::path recovery = project_recovery_folder(project_root);
    // Also stops when a link stands in place of the recovery folder, so that nothing is deleted
    // through it.
    if (own_file_type(recovery) != fs::file_type::directory) return;
    std::error_code ignored;
    std::vector<fs::path> unnamed;
    for (const fs::directory_entry& item : fs::directory_iterator(recovery, ignored)) {
        // Folders with other names stay, and they also keep the recovery folder from being removed
        // below.
        if (item.path().filename().string().starts_with(".tmp")) unnamed.push_back(item.path());
    }
    if (unnamed.empty()) return;
    for (const fs::path& folder : unnamed) remove_path_no_follow(folder);
    fs::remove(recovery, ignored);  // only when nothing else is left in it
}

}  // namespace plumewise::core::project_state
