/*
 * Backs up the skills and files a bundle change is about to touch, so that the change can be
 * undone. write_bundle_recovery_map copies them into a private folder, writes a JSON map of the
 * copies and names the folder to the writer lease. Afterwards restore_bundle_recovery puts
 * everything back and deletes the folder, while discard_bundle_recovery just deletes it. A record
 * without a backup means nothing was there, so restoring it removes whatever has appeared since.
 */
#include "plumewise/core/bundles/recovery_snapshot.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "plumewise/core/bundles/skill_staging.hpp"
#include "plumewise/core/model/core_file_write_io.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

bool something_at(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // A missing path may set the error code as well, so not_found is tested first. Other errors
    // must throw: taken for "nothing there", they would make a later restore delete something that
    // was never backed up.
    if (status.type() == fs::file_type::not_found) return false;
    model::throw_if_failed(error);
    return true;
}

/// Deletes the folder of a snapshot that failed half-way, unless it was handed over.
class PartialSnapshot {
public:
    explicit PartialSnapshot(fs::path folder) : folder_(std::move(folder)) {}
    ~PartialSnapshot() {
        // An empty folder_ means the snapshot was handed over. The discard is noexcept, so it can
        // run while another exception is unwinding.
        if (!folder_.empty()) discard_bundle_recovery({.folder = folder_, .skills = {}, .files = {}});
    }
    // A copy would delete the same folder a second time, perhaps after the original was told to
    // keep it.
    PartialSnapshot(const PartialSnapshot&) = delete;
    PartialSnapshot& operator=(const PartialSnapshot&) = delete;
    void keep() { folder_.clear(); }

private:
    fs::path folder_;
};

nlohmann::ordered_json map_entry(const char* kind, const fs::path& destination,
                                 const std::optional<fs::path>& backup, const fs::path& folder) {
    nlohmann::ordered_json entry;
    entry["kind"] = kind;
    entry["destination"] = destination.string();
    if (!backup) {
        entry["backup"] = nullptr;
        return entry;
    }
    // Backups are recorded relative to the snapshot folder, so <folder>/skills/demo becomes
    // skills/demo. A path outside it has no relative form or starts with "..", and is refused.
    const fs::path relative = backup->lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..") {
        throw ServiceError::custom("Failed to record bundle backup: " + backup->string() + " is not inside " +
                                   folder.string());
    }
    entry["backup"] = relative.string();
    return entry;
}

void write_recovery_map(const BundleRecoverySnapshot& snapshot) {
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (const SkillRecoveryRecord& skill : snapshot.skills) {
        records.push_back(map_entry("skill", skill.install_path.skill_dir, skill.backup, snapshot.folder));
    }
    for (const FileRecoveryRecord& file : snapshot.files) {
        records.push_back(map_entry("file", file.path, file.backup, snapshot.folder));
    }
    std::string text;
    try {
        // dump throws on strings that are not valid UTF-8, which a file path may contain.
        text = records.dump(2);
    } catch (const nlohmann::json::exception& error) {
        throw ServiceError::custom(std::string("Failed to serialize bundle recovery map: ") + error.what());
    }
    model::write_file_atomic_or_io(snapshot.folder / "recovery-map.json", text);
}

// The first failure ends the work and leaves later records as they are. The backups are only read,
// never moved, so they are still complete at that point.
void put_back(const BundleRecoverySnapshot& snapshot) {
    for (const SkillRecoveryRecord& skill : snapshot.skills) {
        // The destination is cleared first, so files added since the snapshot do not survive among
        // the restored ones.
        remove_skill_destination(skill.install_path.skill_dir);
        if (skill.backup) copy_skill_tree(*skill.backup, skill.install_path.skill_dir);
    }
    for (const FileRecoveryRecord& file : snapshot.files) {
        if (file.backup) {
            model::write_file_atomic_or_io(file.path, model::read_text_file(*file.backup));
        } else if (something_at(file.path)) {
            std::error_code error;
            fs::remove(file.path, error);
            model::throw_if_failed(error);
        }
    }
}

}  // namespace

BundleRecoverySnapshot write_bundle_recovery_map(const fs::path& skills_dir, std::span<const std::string> skill_ids,
                                                 std::span<const fs::path> files, const fs::path& recovery_parent,
                                                 project_state::WriterLease& lease) {
    std::error_code error;
    BundleRecoverySnapshot snapshot{.folder = foundation::files::create_private_folder(recovery_parent, ".tmp", error),
                                    .skills = {},
                                    .files = {}};
    model::throw_if_failed(error);
    // Guards the folder from the moment it exists: a throw in any step below deletes the half-made
    // backups.
    PartialSnapshot partial(snapshot.folder);

    for (const std::string& id : skill_ids) {
        SkillRecoveryRecord record{.install_path = project_state::resolve_skill_install_path(skills_dir, id), .backup = {}};
        if (something_at(record.install_path.skill_dir)) {
            record.backup = snapshot.folder / "skills" / id;
            copy_skill_tree(record.install_path.skill_dir, *record.backup);
        }
        snapshot.skills.push_back(std::move(record));
    }

    fs::create_directory(snapshot.folder / "files", error);
    model::throw_if_failed(error);
    for (std::size_t position = 0; position < files.size(); ++position) {
        FileRecoveryRecord record{.path = files[position], .backup = {}};
        if (something_at(record.path)) {
            // Backups are named by position, so two files with the same name in different folders
            // do not collide; the second file in the list goes to files/1.
            record.backup = snapshot.folder / "files" / std::to_string(position);
            fs::copy_file(record.path, *record.backup, error);
            model::throw_if_failed(error);
        }
        snapshot.files.push_back(std::move(record));
    }

    // The map is written before the lease names the folder, so a named folder already has its map.
    // keep() comes last because a throw from the lease must still delete the folder.
    write_recovery_map(snapshot);
    lease.name_recovery_folder(snapshot.folder);
    partial.keep();
    return snapshot;
}

void restore_bundle_recovery(const BundleRecoverySnapshot& snapshot) {
    try {
        // On a ServiceError the folder stays and its path travels with the RestoreError, since the
        // backups may then be the sole copy of the old contents. It is removed once everything is
        // back.
        put_back(snapshot);
    } catch (const ServiceError& error) {
        throw project_state::RestoreError(error, snapshot.folder);
    }
    project_state::remove_path_no_follow(snapshot.folder);
}

void discard_bundle_recovery(const BundleRecoverySnapshot& snapshot) noexcept {
    try {
        project_state::remove_path_no_follow(snapshot.folder);
    } catch (...) {
        // A leftover backup folder is harmless; the change itself succeeded.
    }
}

}  // namespace plumewise::core::bundles
