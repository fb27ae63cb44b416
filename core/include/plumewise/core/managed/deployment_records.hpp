#pragma once

// What the apply run keeps of its work: the ownership list of the skill folders it placed or
// took over (ownership.json), and the outcome of the last run (last-apply.json, also the JSON
// output of `managed apply`).

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/core/managed/apply_input.hpp"
#include "plumewise/core/managed/quarantine.hpp"
#include "plumewise/core/managed/report_records.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::managed {

enum class OwnershipMode { Link, Copy, Adopted };

/// "link", "copy", "adopted".
std::string_view ownership_mode_word(OwnershipMode mode);

struct OwnedEntry {
    std::filesystem::path target;  ///< the agent skills folder holding the skill folder
    std::string id;                ///< the folder's name
    std::string digest;
    OwnershipMode mode = OwnershipMode::Link;

    bool operator==(const OwnedEntry&) const = default;
};

struct Ownership {
    std::vector<OwnedEntry> entries;  ///< in the order first recorded

    bool operator==(const Ownership&) const = default;
};

/// No entries when the file doesn't exist. Throws ServiceError: Io for another read failure,
/// Validation "<path> is damaged: <reader text>" (the file left as it is).
Ownership read_ownership(const std::filesystem::path& path);
/// Replaces the file whole. Throws ServiceError: Custom for a path that isn't UTF-8 (nothing is
/// written), Io.
void write_ownership(const std::filesystem::path& path, const Ownership& ownership);

/// Drops every entry whose target equals `target` component by component and whose id equals
/// `id` byte for byte; the others keep their order.
void remove_owned_entries(Ownership& ownership, const std::filesystem::path& target, std::string_view id);
/// The entry whose target equals `target` component by component and whose id is `id`.
const OwnedEntry* find_owned_entry(const Ownership& ownership, const std::filesystem::path& target, std::string_view id);
/// remove_owned_entries for the entry's target and id, then the entry appended.
void upsert_owned_entry(Ownership& ownership, OwnedEntry entry);

/// The skill folder an entry names, the only way to a folder that is deleted for it: ServiceError
/// Validation "ownership.json names an unsafe skill folder: <target>/<id>" unless the id is a safe
/// name segment and the target absolute.
std::filesystem::path owned_folder_path(const OwnedEntry& entry);

/// Removes what is at `path` without following a link (a link as a link, a folder with all it
/// holds); a missing path is ServiceError Io.
void remove_deployed_path(const std::filesystem::path& path);

struct EntryChange {
    std::filesystem::path path;
    std::string id;
    std::string digest;

    bool operator==(const EntryChange&) const = default;
};

/// What one apply run did, its members in written order.
struct ApplyOutcome {
    bool completed = false;
    std::optional<time::UtcTime> applied_at;
    std::string subject;
    std::optional<time::UtcTime> issued_at;
    std::optional<time::UtcTime> expires_at;
    bool expired = false;
    std::optional<std::string> state_problem;
    bool enrolled_now = false;
    std::vector<std::filesystem::path> targets;
    std::vector<EntryChange> deployed;
    std::vector<EntryChange> adopted;
    std::vector<EntryChange> removed;
    std::vector<QuarantineRecord> quarantined;
    std::vector<std::filesystem::path> collisions;
    std::vector<std::filesystem::path> project_clashes;
    std::vector<std::pair<std::string, std::string>> failures;  ///< (subject, error text)
    bool sign_in_needed = false;
    std::vector<std::string> warnings;
    std::optional<ReportDelivery> report;
    ReportSnapshot snapshot;
    std::vector<std::string> hooks;
    std::vector<std::string> hook_approvals;  ///< written only when not empty
    std::optional<std::string> timer;

    bool operator==(const ApplyOutcome&) const = default;
};

/// Every list empty, every optional absent, every flag false.
ApplyOutcome new_apply_outcome();

/// Appends (subject, the error's display text) to the failures.
void record_failure(ApplyOutcome& outcome, std::string subject, const ServiceError& error);

/// Quarantines `folder` at the input's time and lists it in the outcome; a failure is recorded
/// under the folder's path instead. Gives whether the folder was quarantined.
bool quarantine_and_record(const ApplyInput& input, ApplyOutcome& outcome, const std::filesystem::path& folder,
                           std::optional<std::string> digest, QuarantineReason reason);

/// The one writer of last-apply.json and `managed apply --json`. Throws ServiceError Custom
/// "path contains invalid UTF-8 characters".
nlohmann::ordered_json serialize_apply_outcome(const ApplyOutcome& outcome);
/// Replaces the file whole; throws like write_ownership.
void write_last_apply(const std::filesystem::path& path, const ApplyOutcome& outcome);
/// None when the file doesn't exist; throws like read_ownership.
std::optional<ApplyOutcome> read_last_apply(const std::filesystem::path& path);

}  // namespace plumewise::core::managed
