#include "project_state/put_back.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "plumewise/core/model/core_file_write_io.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/project_state/managed_entry.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/project_state/recovery_index.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::core::project_state {

namespace fs = std::filesystem;
using Kind = PriorState::Kind;

namespace {

bool is_supported(fs::file_type type) {
    return type == fs::file_type::symlink || type == fs::file_type::directory || type == fs::file_type::regular;
}

void clear_path(const fs::path& path) {
    const std::optional<fs::file_type> type = own_file_type(path);
    if (type && !is_supported(*type)) refuse_unsupported(path);
    remove_path_no_follow(path);
}

void create_parent(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    model::throw_if_failed(error);
}

/// Renames `backup` to `path`; false when they lie on different volumes.
bool rename_into_place(const fs::path& backup, const fs::path& path) {
    if (std::rename(backup.c_str(), path.c_str()) == 0) return true;
    if (errno == EXDEV) return false;
    model::throw_io_from_errno();
}

/// The backup as it must stand: a file or a folder of its own, never a link to one.
void expect_backup(const fs::path& backup, fs::file_type type) {
    if (own_file_type(backup) != type) {
        throw ServiceError::validation("Backup " + backup.string() + " is not the " +
                                       (type == fs::file_type::directory ? "folder" : "file") + " it was");
    }
}

void put_back_directory(const JournalEntry& entry) {
    expect_backup(entry.prior.backup, fs::file_type::directory);
    // The backup was copied without links; one found in it now was put there since.
    refuse_links_in_tree(entry.prior.backup);
    clear_path(entry.path);
    create_parent(entry.path);
    if (!rename_into_place(entry.prior.backup, entry.path)) copy_tree_refusing_links(entry.prior.backup, entry.path);
}

// A rename over a file or a link replaces it in one step; a folder in the way goes first.
void put_back_file(const JournalEntry& entry) {
    const fs::path& backup = entry.prior.backup;
    expect_backup(backup, fs::file_type::regular);
    std::error_code error;
    if (entry.prior.mode != fs::perms::none) {
        fs::permissions(backup, entry.prior.mode & fs::perms::all, error);
        model::throw_if_failed(error);
    }
    const std::optional<fs::file_type> standing = own_file_type(entry.path);
    if (standing && *standing != fs::file_type::regular && *standing != fs::file_type::symlink) clear_path(entry.path);
    create_parent(entry.path);
    if (rename_into_place(backup, entry.path)) return;
    try {
        model::write_file_atomic_or_io(entry.path, foundation::files::read_file(backup), fs::symlink_status(backup).permissions());
    } catch (const fs::filesystem_error& failure) {
        model::throw_io(failure.code());
    }
}

void put_back_link(const JournalEntry& entry) {
    clear_path(entry.path);
    create_parent(entry.path);
    std::error_code error;
    if (entry.prior.directory_link) {
        fs::create_directory_symlink(entry.prior.link_target, entry.path, error);
    } else {
        fs::create_symlink(entry.prior.link_target, entry.path, error);
    }
    model::throw_if_failed(error);
}

/// False when the entry's backup is gone because an earlier restore put it back.
bool backup_to_put_back(const JournalEntry& entry, bool restore_begun) {
    if (own_file_type(entry.prior.backup)) return true;
    if (restore_begun) return false;
    throw ServiceError::validation("Backup " + entry.prior.backup.string() + " of " + entry.path.string() + " is missing");
}

bool has_backup(const JournalEntry& entry) {
    return entry.prior.kind == Kind::Directory || entry.prior.kind == Kind::File;
}

void put_back(const JournalEntry& entry, bool restore_begun) {
    switch (entry.prior.kind) {
    case Kind::Absent:
        clear_path(entry.path);
        return;
    case Kind::Directory:
        if (backup_to_put_back(entry, restore_begun)) put_back_directory(entry);
        return;
    case Kind::File:
        if (backup_to_put_back(entry, restore_begun)) put_back_file(entry);
        return;
    case Kind::Symlink:
        put_back_link(entry);
        return;
    }
}

}  // namespace

void put_back_entries(std::span<const JournalEntry> entries, const fs::path& folder, bool restore_begun) {
    // Until a restore has begun every backup must be there: once begun, a missing one counts as
    // put back.
    if (!restore_begun) {
        for (const JournalEntry& entry : entries) {
            if (has_backup(entry)) backup_to_put_back(entry, false);
        }
    }
    mark_restore_begun(folder);
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) put_back(*entry, restore_begun);
}

}  // namespace plumewise::core::project_state
