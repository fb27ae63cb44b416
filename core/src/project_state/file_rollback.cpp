#include "plumewise/core/project_state/file_rollback.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "plumewise/core/model/core_file_write_io.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/project_state/listed_children.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/project_state/recovery_folder.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/core/project_state/recovery_index.hpp"
#include "plumewise/core/project_state/managed_entry.hpp"
#include "project_state/put_back.hpp"

namespace plumewise::core::project_state {

namespace fs = std::filesystem;

namespace {

/// A fresh owner-only folder in the project's recovery folder: its content is put back into
/// the project on restore, so nobody else may place anything there.
fs::path make_backup_folder(const fs::path& project_root) {
    const fs::path parent = project_recovery_folder(project_root);
    std::error_code error;
    fs::create_directories(parent, error);
    model::throw_if_failed(error);
    fs::path folder = foundation::files::create_private_folder(parent, ".tmp", error);
    model::throw_if_failed(error);
    return folder;
}

// The recovery folder goes with the last backups in it; another change's stay.
void remove_backup_folder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::remove(folder.parent_path(), ignored);
}

/// The skill folders of `skill_ids` in path order without repeats. Folders named by unscoped ids
/// share one parent, so their path order is their ids' byte order: sorting by id spares the
/// comparisons of whole paths, part by part.
std::vector<fs::path> sorted_skill_dirs(const fs::path& skills_dir, std::span<const std::string> skill_ids) {
    std::vector<std::pair<std::string_view, fs::path>> by_id;
    by_id.reserve(skill_ids.size());
    for (const std::string& id : skill_ids) by_id.emplace_back(id, resolve_skill_install_path(skills_dir, id).skill_dir);
    std::vector<fs::path> skill_dirs;
    skill_dirs.reserve(by_id.size());
    const auto scoped = [](const auto& entry) { return entry.first.find('/') != std::string_view::npos; };
    if (std::any_of(by_id.begin(), by_id.end(), scoped)) {
        for (auto& [id, dir] : by_id) skill_dirs.push_back(std::move(dir));
        foundation::containers::sort_unique(skill_dirs);
        return skill_dirs;
    }
    const auto id_less = [](const auto& a, const auto& b) { return a.first < b.first; };
    const auto same_id = [](const auto& a, const auto& b) { return a.first == b.first; };
    std::sort(by_id.begin(), by_id.end(), id_less);
    by_id.erase(std::unique(by_id.begin(), by_id.end(), same_id), by_id.end());
    for (auto& [id, dir] : by_id) skill_dirs.push_back(std::move(dir));
    return skill_dirs;
}

/// What a capture records, in path order without repeats: the project's own files and the skill
/// folders.
std::vector<fs::path> journaled_paths(const fs::path& project_root, const fs::path& skills_dir,
                                      std::span<const std::string> skill_ids, const std::optional<fs::path>& extra_path) {
    std::vector<fs::path> skill_dirs = sorted_skill_dirs(skills_dir, skill_ids);
    std::vector<fs::path> own = {project_root / model::kProjectManifestFileName, project_root / model::kLockFileName,
                                 project_root / ".plumewise" / "bundle-history.toml",
                                 project_root / ".plumewise" / "bundles"};
    if (extra_path) own.push_back(*extra_path);
    foundation::containers::sort_unique(own);
    std::vector<fs::path> paths;
    paths.reserve(own.size() + skill_dirs.size());
    std::merge(std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()),
               std::make_move_iterator(skill_dirs.begin()), std::make_move_iterator(skill_dirs.end()),
               std::back_inserter(paths));
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

std::vector<std::string> sorted_ids(std::span<const std::string> ids) {
    return foundation::containers::sorted_unique(std::vector<std::string>(ids.begin(), ids.end()));
}

const fs::path& path_of(const JournalEntry& entry) { return entry.path; }
const fs::path& path_of(const fs::path& path) { return path; }

}  // namespace

RestoreError::RestoreError(ServiceError error, fs::path backup_dir)
    : std::runtime_error(std::string(error.what()) + "; recovery inputs retained at " + backup_dir.string()),
      error_(std::move(error)),
      backup_dir_(std::move(backup_dir)) {}

FileRollback::FileRollback(fs::path backup_dir)
    : backup_dir_(std::move(backup_dir)), exceptions_at_capture_(std::uncaught_exceptions()) {}

FileRollback::FileRollback(FileRollback&& other) noexcept
    : backup_dir_(std::exchange(other.backup_dir_, {})),
      entries_(std::move(other.entries_)),
      project_root_(std::move(other.project_root_)),
      skills_dir_(std::move(other.skills_dir_)),
      skill_ids_(std::move(other.skill_ids_)),
      markers_(std::move(other.markers_)),
      exceptions_at_capture_(other.exceptions_at_capture_) {}

FileRollback& FileRollback::operator=(FileRollback&& other) noexcept {
    if (this != &other) {
        discard_backups();
        backup_dir_ = std::exchange(other.backup_dir_, {});
        entries_ = std::move(other.entries_);
        project_root_ = std::move(other.project_root_);
        skills_dir_ = std::move(other.skills_dir_);
        skill_ids_ = std::move(other.skill_ids_);
        markers_ = std::move(other.markers_);
        exceptions_at_capture_ = other.exceptions_at_capture_;
    }
    return *this;
}

FileRollback::~FileRollback() {
    // Dropped by an exception that nobody restored from: the change failed half-way, and its
    // backups are all that is left of the state before it.
    if (std::uncaught_exceptions() > exceptions_at_capture_) return;
    discard_backups();
}

void FileRollback::discard_backups() {
    if (backup_dir_.empty()) return;
    if (!unname_backups(backup_dir_)) return;
    remove_backup_folder(std::exchange(backup_dir_, {}));
}

bool FileRollback::unname_backups(const fs::path& folder) const {
    return !markers_ || markers_->drop(folder);
}

FileRollback FileRollback::capture(const fs::path& project_root, const fs::path& skills_dir,
                                   std::span<const std::string> skill_ids, const std::optional<fs::path>& extra_path,
                                   WriterLease* lease) {
    const std::vector<fs::path> paths = journaled_paths(project_root, skills_dir, skill_ids, extra_path);

    FileRollback journal(make_backup_folder(project_root));
#ifdef PLUMEWISE_TEST_SKIP_ROLLBACK_CAPTURE
    return journal;  // the test-only fault: nothing journaled, no recovery folder named
#endif
    try {
        // Most skill folders of an install are not there yet: one listing tells which are.
        ListedChildren skill_folders(skills_dir, skill_ids.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            journal.entries_.push_back({paths[i], journal.back_up(paths[i], skill_folders.own_file_type(paths[i]), i)});
        }
        write_recovery_index(journal.backup_dir_, journal.entries_);
        journal.project_root_ = project_root;
        journal.skills_dir_ = skills_dir;
        journal.skill_ids_ = sorted_ids(skill_ids);
        // Named only once complete: a marker must never point at backups a restore cannot use.
        if (lease != nullptr) {
            lease->name_recovery_folder(journal.backup_dir_);
            journal.markers_ = lease->recovery_markers();
        }
    } catch (...) {
        journal.discard_backups();  // nothing was changed yet, so a partial backup serves nobody
        throw;
    }
    return journal;
}

bool FileRollback::covers(const fs::path& project_root, const fs::path& skills_dir,
                          std::span<const std::string> skill_ids) const {
    if (backup_dir_.empty()) return false;
    // The same folders and unscoped ids among those captured: the capture journaled their paths
    // and checked the ids. A scoped id's scope folder is looked at again below.
    const auto scoped = [](const std::string& id) { return id.find('/') != std::string::npos; };
    if (project_root == project_root_ && skills_dir == skills_dir_ &&
        std::none_of(skill_ids.begin(), skill_ids.end(), scoped)) {
        const std::vector<std::string> ids = sorted_ids(skill_ids);
        if (std::includes(skill_ids_.begin(), skill_ids_.end(), ids.begin(), ids.end())) return true;
    }
    // Both in path order: one walk along the two.
    const std::vector<fs::path> paths = journaled_paths(project_root, skills_dir, skill_ids, std::nullopt);
    return std::includes(entries_.begin(), entries_.end(), paths.begin(), paths.end(),
                         [](const auto& a, const auto& b) { return path_of(a) < path_of(b); });
}

PriorState FileRollback::back_up(const fs::path& path, std::optional<fs::file_type> type, std::size_t index) const {
    if (!type) return {};
    const std::string name = std::to_string(index);
    std::error_code error;
    switch (*type) {
    case fs::file_type::symlink: {
        fs::path target = fs::read_symlink(path, error);
        model::throw_if_failed(error);
        std::error_code dangling;
        const bool directory_link = fs::is_directory(path, dangling);
        // For a person recovering by hand; a restore works from the journal or its index.
        model::create_file_whole_or_io(backup_dir_ / (name + ".link-target"), target.string());
        model::create_file_whole_or_io(backup_dir_ / (name + ".link-kind"), directory_link ? "directory" : "file");
        return {.kind = PriorState::Kind::Symlink, .link_target = std::move(target), .directory_link = directory_link};
    }
    case fs::file_type::directory:
        copy_tree_refusing_links(path, backup_dir_ / name);
        return {.kind = PriorState::Kind::Directory, .backup = backup_dir_ / name};
    case fs::file_type::regular: {
        const fs::perms mode = fs::symlink_status(path, error).permissions();
        model::throw_if_failed(error);
        fs::copy_file(path, backup_dir_ / (name + ".file"), error);
        model::throw_if_failed(error);
        return {.kind = PriorState::Kind::File, .backup = backup_dir_ / (name + ".file"), .mode = mode};
    }
    default:
        refuse_unsupported(path);
    }
}

void FileRollback::restore_all() && {
    FileRollback journal = std::move(*this);
    // Taken out of the journal: the backups stay unless every entry comes back.
    const fs::path backup_dir = std::exchange(journal.backup_dir_, {});
    try {
        put_back_entries(journal.entries_, backup_dir, false);
    } catch (const ServiceError& error) {
        throw RestoreError(error, backup_dir);
    }
    if (journal.unname_backups(backup_dir)) remove_backup_folder(backup_dir);
}

}  // namespace plumewise::core::project_state
