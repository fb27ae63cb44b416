/*
 * Takes managed skills back out of the agent folders and trims the store to what the state names.
 * An owned folder is deleted only while its digest still matches the recorded one; a changed
 * folder goes to quarantine instead. Ownership follows the disk: an entry leaves the list once its
 * folder is gone, moved or deleted, and stays when that failed. Results and failures gather in the
 * one ApplyOutcome that every step is handed.
 */
#include "plumewise/core/managed/managed_cleanup.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "plumewise/core/managed/deployment_paths.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/foundation/files/sorted_listing.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;

namespace {

// Paths are compared as text after normalising, so "a/./b" equals "a/b", but the disk isn't asked:
// two routes to one folder through a link count as different.
bool is_target(const std::vector<AgentTarget>& targets, const fs::path& folder) {
    return std::any_of(targets.begin(), targets.end(), [&](const AgentTarget& target) {
        return target.folder.lexically_normal() == folder.lexically_normal();
    });
}

bool names_state_skill(const ManagedState& state, std::string_view id) {
    return std::any_of(state.skills.begin(), state.skills.end(), [&](const StateSkill& skill) { return skill.id == id; });
}

// The answer of take_back: Dropped lets the entry leave ownership, Kept holds on to it so that a
// folder still on disk isn't forgotten.
enum class Kept { Dropped, Kept };

// One unwanted entry: whether ownership still needs it.
Kept take_back(const ApplyInput& input, const OwnedEntry& entry, ApplyOutcome& outcome) {
    fs::path folder;
    try {
        // Without a path there is nothing to act on, so the disk stays untouched and the entry is
        // kept.
        folder = owned_folder_path(entry);
    } catch (const ServiceError& error) {
        record_failure(outcome, (entry.target / entry.id).string(), error);
        return Kept::Kept;
    }
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target has gone still counts as
    // present and is dealt with below.
    if (!fs::exists(fs::symlink_status(folder, error))) return Kept::Dropped;
    const std::optional<std::string> present = installed_folder_digest(folder);
    if (present != entry.digest) {
        // A failed move keeps the entry, because the folder is still where ownership says it is.
        const bool moved = quarantine_and_record(input, outcome, folder, present, QuarantineReason::Modified);
        return moved ? Kept::Dropped : Kept::Kept;
    }
    try {
        remove_deployed_path(folder);
    } catch (const ServiceError& failure) {
        record_failure(outcome, folder.string(), failure);
        return Kept::Kept;
    }
    // Recorded only after the deletion succeeded; quarantined folders and ones already gone don't
    // reach this line.
    outcome.removed.push_back({.path = folder, .id = entry.id, .digest = entry.digest});
    return Kept::Dropped;
}

void fail_store(ApplyOutcome& outcome, const std::error_code& error) {
    outcome.failures.emplace_back("store", ServiceError::io(IoError(error)).what());
}

}  // namespace

// An entry is wanted only when both halves hold: a skill that left the state is taken back from a
// target still in use, and a named skill is taken back from a target no longer listed.
void remove_unwanted_entries(const ApplyInput& input, const ManagedState& state, const std::vector<AgentTarget>& targets,
                             Ownership& ownership, ApplyOutcome& outcome) {
    std::vector<OwnedEntry> kept;
    for (const OwnedEntry& entry : ownership.entries) {
        const bool wanted = is_target(targets, entry.target) && names_state_skill(state, entry.id);
        // The order matters: take_back deletes or moves folders, and the short circuit keeps it
        // away from wanted entries.
        if (wanted || take_back(input, entry, outcome) == Kept::Kept) kept.push_back(entry);
    }
    ownership.entries = std::move(kept);
}

// Judges folders by digest alone, owned or not, so renaming a folder doesn't hide it. Ownership is
// changed only after the folder has been moved.
void sweep_target_folders(const ApplyInput& input, const ManagedState& state, const std::vector<AgentTarget>& targets,
                          Ownership& ownership, ApplyOutcome& outcome) {
    for (const AgentTarget& target : targets) {
        for (const ScannedFolder& folder : list_skill_folders_with_digests(target.folder)) {
            const std::optional<QuarantineReason> reason = quarantine_reason_for_digest(state, folder.digest);
            if (!reason || !quarantine_and_record(input, outcome, folder.path, folder.digest, *reason)) continue;
            const std::string name = folder.path.filename().string();
            if (foundation::text::is_valid_utf8(name)) remove_owned_entries(ownership, target.folder, name);
        }
    }
}

void check_project_folder(const ApplyInput& input, const ManagedState& state, const fs::path& project_skills,
                          ApplyOutcome& outcome) {
    for (const ScannedFolder& folder : list_skill_folders_with_digests(project_skills)) {
        if (quarantine_reason_for_digest(state, folder.digest) == QuarantineReason::Blocked) {
            quarantine_and_record(input, outcome, folder.path, folder.digest, QuarantineReason::Blocked);
        }
    }
    // Runs after the quarantine, so a blocked folder that was just moved away is no clash, while
    // one that couldn't be moved still is. Clashes are reported and left in place.
    for (const StateSkill& skill : state.skills) {
        std::error_code error;
        const fs::path folder = project_skills / skill.id;
        if (fs::exists(fs::symlink_status(folder, error))) outcome.project_clashes.push_back(folder);
    }
}

// The first failure ends the sweep; entries sorted after it stay for another run.
void clean_store(const ApplyInput& input, const ManagedState& state, ApplyOutcome& outcome) {
    const fs::path store = managed_store_path(input.data_dir);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(store, error))) return;
    std::set<fs::path> keep;
    // contains() below compares paths as written, so store_entry_path must give direct children of
    // the store spelled just as the listing spells them. Otherwise entries in use would be
    // deleted. Skills with the same digest share one element.
    for (const StateSkill& skill : state.skills) keep.insert(store_entry_path(input.data_dir, skill.digest));
    const std::vector<fs::directory_entry> entries = foundation::files::sorted_entries(store, error);
    if (error) return fail_store(outcome, error);
    for (const fs::directory_entry& entry : entries) {
        if (keep.contains(entry.path())) continue;
        // The store holds folders only; anything else was put there by hand and is left to its owner.
        if (!fs::is_directory(entry.symlink_status(error))) {
            // A link to a folder lands here too, since its own status is read. When the status
            // call succeeded there is no error to pass on, so one is made for the report.
            return fail_store(outcome, error ? error : std::make_error_code(std::errc::not_a_directory));
        }
        try {
            project_state::remove_path_no_follow(entry.path());
        } catch (const ServiceError& failure) {
            outcome.failures.emplace_back("store", failure.what());
            return;
        }
    }
}

}  // namespace plumewise::core::managed
