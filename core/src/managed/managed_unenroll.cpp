/*
 * Takes a user out of managed state in a fixed order. Under the apply lock it first deals with the
 * owned folders, which needs the ownership record, and then empties the managed folder. With the
 * lock released it removes the lock file and folder, the user's settings file, the session hooks
 * and the timer. Trouble with the settings file throws, while hook and timer failures become
 * warnings in the result.
 */
#include "plumewise/core/managed/managed_unenroll.hpp"

#include <system_error>

#include "plumewise/core/managed/deployment_paths.hpp"
#include "plumewise/core/managed/deployment_records.hpp"
#include "plumewise/core/managed/managed_apply_run.hpp"
#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/core/managed/timer_runner.hpp"
#include "plumewise/foundation/files/sorted_listing.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;

namespace {

// Each owned folder: unchanged ones go, changed ones (a link's content copied out first) go
// into the quarantine, since the store goes next.
void take_back_owned(const UnenrollInput& input, UnenrollResult& result) {
    for (const OwnedEntry& entry : read_ownership(ownership_json_path(input.data_dir)).entries) {
        const fs::path folder = owned_folder_path(entry);
        std::error_code error;
        const fs::file_status status = fs::symlink_status(folder, error);
        // A folder that is already gone needs nothing. The status is that of the path itself, so a
        // link whose target is missing is still handled.
        if (error || !fs::exists(status)) continue;
        const std::optional<std::string> digest = installed_folder_digest(folder);
        // Compares what is there now with what was recorded. The current digest, not the recorded
        // one, is handed to the quarantine, because it describes the edited content.
        if (digest == entry.digest) {
            remove_deployed_path(folder);
            result.removed.push_back(folder);
        } else {
            result.quarantined.push_back(move_into_quarantine(input.data_dir, folder, digest, QuarantineReason::Modified, input.now));
        }
    }
}

void empty_managed_folder(const fs::path& data_dir) {
    std::error_code error;
    const std::vector<fs::directory_entry> entries = foundation::files::sorted_entries(managed_folder(data_dir), error);
    // An absent managed folder just means there is nothing to empty.
    if (error && error != std::errc::no_such_file_or_directory) throw ServiceError::io(IoError(error));
    for (const fs::directory_entry& entry : entries) {
        // The lock file is skipped because unenroll_managed_user still holds it and deletes it
        // after the release.
        if (entry.path() != apply_lock_path(data_dir)) remove_deployed_path(entry.path());
    }
}

void remove_settings(const UnenrollInput& input, UnenrollResult& result) {
    if (!input.user_settings_path) return;
    std::error_code error;
    // A link is judged as a link, and fs::remove deletes the link and leaves the file it points
    // to.
    if (!fs::exists(fs::symlink_status(*input.user_settings_path, error))) return;
    fs::remove(*input.user_settings_path, error);
    if (error) throw ServiceError::io(IoError(error));
    result.removed_settings = input.user_settings_path;
}

void remove_hooks(const UnenrollInput& input, UnenrollResult& result) {
    for (const SessionHookAgent& agent : input.session_hooks.agents) {
        // Caught per agent, so one failure doesn't keep the remaining hooks in place. An agent is
        // listed only when remove returns true.
        try {
            if (input.session_hooks.remove(input.home, agent.key)) result.removed_hooks.push_back(agent.key);
        } catch (const std::exception& error) {
            result.warnings.push_back("can't remove the " + agent.key + " session hook: " + error.what());
        }
    }
}

void remove_timer(const ManagedTimer& timer, UnenrollResult& result) {
    const TimerPlan plan = user_timer_removal_plan(timer.kind, timer.home, timer.user);
    // Asked before the plan runs, since afterwards a removed timer would look as if it had never
    // been installed.
    const bool installed = timer_installed(timer.kind, timer.home, timer.user);
    if (const std::optional<std::string> error = apply_timer_plan(timer.run_command, timer.kind, plan)) {
        result.warnings.push_back("can't remove the timer: " + *error);
        return;
    }
    result.removed_timer = installed;
}

}  // namespace

UnenrollResult unenroll_managed_user(const UnenrollInput& input) {
    // Checked before anything is touched, so a refusal here leaves the user's files as they were.
    if (input.required_by_system) {
        throw ServiceError::config(
            "this machine's managed settings require managed state, so this user can't unenroll; ask whoever manages "
            "this machine");
    }
    UnenrollResult result;
    {
        // The inner block ends the lock's life before its file is deleted, as some platforms
        // refuse to delete an open file.
        const std::optional<foundation::files::LockFile> lock = open_apply_lock(input.data_dir);
        if (!lock) throw ServiceError::config("an apply is running; try again when it finishes");
        take_back_owned(input, result);
        empty_managed_folder(input.data_dir);
    }
    std::error_code ignored;
    fs::remove(apply_lock_path(input.data_dir), ignored);
    // fs::remove deletes a folder only if it is empty, so the lock file has to go first. A folder
    // that something has since written to stays, and the error is ignored.
    fs::remove(managed_folder(input.data_dir), ignored);
    remove_settings(input, result);
    remove_hooks(input, result);
    if (input.timer) remove_timer(*input.timer, result);
    return result;
}

}  // namespace plumewise::core::managed
