/*
 * Moves a path into its own item folder in the quarantine, beside a record of where it came from,
 * why and when. move_into_quarantine picks a free name, writes the record and then lets
 * fill_content bring in the content. Most content is renamed into place, with a copy as the
 * fallback across file systems; a link into the managed store is replaced by a copy of the files
 * it points to. If a step fails with a ServiceError, the item folder is removed again.
 */
#include "plumewise/core/managed/quarantine.hpp"

#include <algorithm>

#include "managed/managed_json.hpp"
#include "plumewise/core/managed/deployment_paths.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;

namespace {

// Allows the suffixes -0 to -999 for one stamp. If -0 and -1 are taken the item gets -2, and when
// all are taken free_item_folder throws.
constexpr int kCountersPerStamp = 1000;

bool taken(const fs::path& path) {
    std::error_code error;
    // Looks at the path without following links, so a dangling link occupies its name. A status
    // that can't be read also counts as taken, which moves the search on to the next number.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

fs::path free_item_folder(const fs::path& quarantine, const std::string& stamp) {
    for (int n = 0; n < kCountersPerStamp; ++n) {
        fs::path candidate = quarantine / (stamp + "-" + std::to_string(n));
        if (!taken(candidate)) return candidate;
    }
    throw ServiceError::storage("no free quarantine folder name for " + stamp + " in " + quarantine.string());
}

// The canonical target of a link that points into the managed store, else none.
std::optional<fs::path> store_target(const fs::path& data_dir, const fs::path& source) {
    std::error_code error;
    if (!fs::is_symlink(source, error)) return std::nullopt;
    // canonical fails for a dangling link, which then counts as no store link and is moved as it
    // stands.
    const fs::path target = fs::canonical(source, error);
    if (error) return std::nullopt;
    const fs::path store = fs::weakly_canonical(managed_store_path(data_dir), error);
    // Both paths are resolved, so the containment test isn't misled by links along the way. The
    // store folder itself is excluded, as copying it would take in every entry and not one.
    if (error || !model::is_within_root(target, store) || target == store) return std::nullopt;
    return target;
}

// A move across file systems: a copy that is complete before the source goes.
void copy_then_remove(const fs::path& source, const fs::path& content) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(source, error);
    if (error) throw ServiceError::io(IoError(error));
    if (fs::is_symlink(status)) {
        // The link is made anew with the same target text, so what moves is the link and not the
        // files behind it.
        fs::create_symlink(fs::read_symlink(source, error), content, error);
        if (error) throw ServiceError::io(IoError(error));
    } else if (fs::is_directory(status)) {
        project_state::copy_tree_refusing_links(source, content);
    } else {
        fs::copy_file(source, content, error);
        if (error) throw ServiceError::io(IoError(error));
    }
    project_state::remove_path_no_follow(source);
}

std::error_code system_rename(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    return error;
}

// Puts the content in place: the store entry's files copied for a link into the store, else the
// source renamed (or copied across file systems).
void fill_content(const std::optional<fs::path>& store_copy, const fs::path& source, const fs::path& content,
                  const QuarantineSeams& seams) {
    if (store_copy) {
        project_state::copy_tree_refusing_links(*store_copy, content);
        // Only the link goes; the store entry it pointed to stays where it is.
        project_state::remove_path_no_follow(source);
        return;
    }
    const std::error_code error = seams.rename ? seams.rename(source, content) : system_rename(source, content);
    // A rename can't cross file systems. That one error leads to the copy, and any other is
    // reported.
    if (error == std::errc::cross_device_link) {
        copy_then_remove(source, content);
    } else if (error) {
        throw ServiceError::storage("can't move " + source.string() + " into the quarantine: " + error.message());
    }
}

}  // namespace

// A sibling of the managed folder, so emptying that folder on unenroll leaves quarantined content
// in place.
fs::path quarantine_folder_path(const fs::path& data_dir) { return data_dir / "quarantine"; }

QuarantineRecord move_into_quarantine(const fs::path& data_dir, const fs::path& source, std::optional<std::string> digest,
                                      QuarantineReason reason, time::UtcTime time, const QuarantineSeams& seams) {
    const fs::path quarantine = quarantine_folder_path(data_dir);
    create_folders(quarantine);
    const fs::path item = free_item_folder(quarantine, quarantine_stamp(time));
    const std::optional<fs::path> store_copy = store_target(data_dir, source);
    // The edits made through a link into the store are what the item keeps, so its digest too.
    if (store_copy) digest = installed_folder_digest(*store_copy);
    QuarantineRecord record{.digest = std::move(digest), .former_path = source, .reason = reason,
                            .quarantined_at = time, .content_path = item / "content"};
    const nlohmann::ordered_json document = quarantine_record_json(record);  // refused before anything is made

    create_folders(item);
    try {
        // Written before the content moves, so an interrupted run doesn't leave content in the
        // quarantine without a record of its origin.
        write_record(item / "record.json", document);
        if (seams.after_record) seams.after_record();
        fill_content(store_copy, source, record.content_path, seams);
    } catch (const ServiceError&) {
        std::error_code ignored;
        fs::remove_all(item, ignored);
        throw;
    }
    // Runs outside the try block: by now the source is gone, and the cleanup above would delete
    // the content just moved.
    if (seams.after_move) seams.after_move();
    return record;
}

}  // namespace plumewise::core::managed
