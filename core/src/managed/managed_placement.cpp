/*
 * Puts one skill from the store into an agent's folder, as a directory link or, where linking
 * fails, as a verified copy. The content is built under a hidden temporary name next to its
 * destination and then renamed, so a half-made copy never shows under the skill's id. Leftovers of
 * an interrupted placement go first, then build_content and swap_in run in that order. If either
 * throws, place_managed_skill removes the temporary and passes the error on.
 */
#include "plumewise/core/managed/managed_placement.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <system_error>

#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/files/sorted_listing.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;

namespace {

ServiceError filesystem_error(const std::error_code& error) {
    return ServiceError::custom("filesystem error: " + error.message());
}

ServiceError link_in_source(const fs::path& link) {
    return ServiceError::custom("skill source contains a symbolic link, refusing to copy: " + link.string());
}

// Our own walk errors read as filesystem errors, whatever helper met them.
template <class Call>
void as_filesystem_errors(Call call) {
    try {
        // Only errors that carry an IoError are reworded; any other ServiceError goes on
        // unchanged.
        call();
    } catch (const ServiceError& error) {
        if (const IoError* io = error.io_error()) throw filesystem_error(io->code());
        throw;
    }
}

void do_rename(const ApplyInput& input, const fs::path& from, const fs::path& to) {
    std::error_code error;
    // A rename supplied by the caller takes the place of the real one and reports through the same
    // error code.
    if (input.rename) {
        error = input.rename(from, to);
    } else {
        fs::rename(from, to, error);
    }
    if (error) throw filesystem_error(error);
}

// ".<id>.tmp-" or ".<id>.old-" followed by 32 lower-case hexadecimal digits.
bool is_our_work_name(std::string_view name, std::string_view id) {
    for (const std::string_view kind : {".tmp-", ".old-"}) {
        // For the id "notes" the prefix ".notes.tmp-" has 11 characters, so only names of exactly
        // 43 are looked at. The strict shape keeps a user's own hidden folder from being deleted.
        const std::string prefix = "." + std::string(id) + std::string(kind);
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 32) continue;
        const std::string_view digits = name.substr(prefix.size());
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); })) {
            return true;
        }
    }
    return false;
}

// What a placement killed on its way left in the target; nothing else there starts alike.
void remove_leftovers(const fs::path& target, std::string_view id) {
    std::error_code error;
    for (const fs::directory_entry& entry : foundation::files::sorted_entries(target, error)) {
        if (!is_our_work_name(entry.path().filename().string(), id)) continue;
        try {
            project_state::remove_path_no_follow(entry.path());
        } catch (const ServiceError&) {
            // A leftover that can't go stays hidden; the placement itself doesn't need its name.
        }
    }
}

// Gives the reason the two differ, or nothing when they are alike. An entry missing from the copy
// is a difference; a source entry that can't be examined throws, as there is nothing to compare
// with.
std::optional<std::string> entry_kind_mismatch(const fs::path& source, const fs::path& copy) {
    std::error_code error;
    const fs::file_status copied = fs::symlink_status(copy, error);
    if (error || !fs::exists(copied)) return "missing from the copy";
    const fs::file_status original = fs::symlink_status(source, error);
    if (error) throw filesystem_error(error);
    if (fs::is_directory(original) != fs::is_directory(copied) ||
        fs::is_regular_file(original) != fs::is_regular_file(copied)) {
        return "different entry type";
    }
    if (fs::is_regular_file(original)) {
        try {
            if (foundation::files::read_file(source) != foundation::files::read_file(copy)) return "different contents";
        } catch (const fs::filesystem_error& failure) {
            throw filesystem_error(failure.code());
        }
    }
    return std::nullopt;
}

std::vector<fs::path> relative_entries(const fs::path& root) {
    std::vector<fs::path> entries;
    std::error_code error;
    // A failed increment also moves the iterator to the end, so the loop stops either way and only
    // the error code tells a broken walk from a finished one.
    for (fs::recursive_directory_iterator walk(root, error), end; !error && walk != end; walk.increment(error)) {
        entries.push_back(walk->path().lexically_relative(root));
    }
    if (error) throw filesystem_error(error);
    // Directory order isn't specified; sorting makes the first mismatch reported the same each
    // time.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A second walk over both trees: every entry of the source in the copy, alike, and nothing more.
void verify_copy(const fs::path& source, const fs::path& copy) {
    for (const fs::path& relative : relative_entries(source)) {
        if (std::optional<std::string> reason = entry_kind_mismatch(source / relative, copy / relative)) {
            throw ServiceError::custom("copied skill does not match its source at " + relative.string() + ": " + *reason);
        }
    }
    // Existence is enough here: entries found in both trees were already compared by the first
    // loop.
    for (const fs::path& relative : relative_entries(copy)) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(source / relative, error))) {
            throw ServiceError::custom("copied skill does not match its source at " + relative.string() +
                                       ": not present in the source");
        }
    }
}

void build_copy(const fs::path& source, const fs::path& temporary) {
    as_filesystem_errors([&] {
        // The whole source is checked before anything is written, so a link deep in the tree
        // doesn't first leave half a copy.
        project_state::refuse_links_in_tree(source, link_in_source);
        project_state::copy_tree_refusing_links(source, temporary, link_in_source);
    });
    verify_copy(source, temporary);
}

// Link mode where the platform allows it; a refused link makes a verified copy.
OwnershipMode build_content(const ApplyInput& input, const fs::path& source, const fs::path& temporary) {
    std::error_code error;
    if (input.make_dir_link) {
        error = input.make_dir_link(source, temporary);
    } else {
        fs::create_directory_symlink(source, temporary, error);
    }
    // Any link error leads to the copy, whatever its cause. If the copy fails too, its error is
    // the one that gets out.
    if (!error) return OwnershipMode::Link;
    build_copy(source, temporary);
    return OwnershipMode::Copy;
}

// The new content replaces what is at `destination`; the old content comes back on failure.
void swap_in(const ApplyInput& input, const fs::path& temporary, const fs::path& destination, std::string_view id) {
    std::error_code error;
    // An earlier placement may be a link, so the entry itself is examined; the renames below also
    // move the link and not the store folder behind it.
    const fs::file_status present = fs::symlink_status(destination, error);
    if (!fs::exists(present)) {
        do_rename(input, temporary, destination);
        return;
    }
    // A rename can't replace a folder that has content, so the old one steps aside first. Staying
    // in the same parent keeps both renames on one filesystem.
    const fs::path old = destination.parent_path() / ("." + std::string(id) + ".old-" + input.new_uuid().hex());
    do_rename(input, destination, old);
    try {
        do_rename(input, temporary, destination);
    } catch (const ServiceError&) {
        // Uses the real rename even when the caller supplied one, and ignores its result so that
        // the original failure is reported.
        fs::rename(old, destination, error);
        throw;
    }
    as_filesystem_errors([&] { project_state::remove_path_no_follow(old); });
}

}  // namespace

OwnershipMode place_managed_skill(const ApplyInput& input, const fs::path& store_entry, const fs::path& target,
                                  std::string_view id) {
    // The id becomes part of file names in the target, so it is checked before the disk is
    // touched.
    if (!model::is_safe_name_segment(id)) throw ServiceError::custom("unsafe skill id: " + std::string(id));
    std::error_code error;
    // A relative link target is resolved from the folder that holds the link, not from the working
    // directory, so the store path must be absolute.
    const fs::path source = fs::absolute(store_entry, error);
    if (error || !fs::is_directory(source, error)) {
        throw ServiceError::custom("skill source is not a directory: " + store_entry.string());
    }
    fs::create_directories(target, error);
    if (error) throw filesystem_error(error);
    remove_leftovers(target, id);

    // Lies inside the target so that the final rename doesn't cross filesystems. The name must
    // keep the shape is_our_work_name looks for, or leftovers would no longer be found.
    const fs::path temporary = target / ("." + std::string(id) + ".tmp-" + input.new_uuid().hex());
    try {
        const OwnershipMode mode = build_content(input, source, temporary);
        swap_in(input, temporary, target / std::string(id), id);
        return mode;
    } catch (...) {
        try {
            // The temporary may be a link into the store, so it has to be removed without
            // following it, or the store's own content would go.
            project_state::remove_path_no_follow(temporary);
        } catch (const ServiceError&) {
            // The placement's own error is the one to report.
        }
        throw;
    }
}

}  // namespace plumewise::core::managed
