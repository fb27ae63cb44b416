/*
 * Tells what lies in the quarantine, which skill folders a folder holds and under which digests,
 * and whether a digest belongs in the quarantine at all. Both listings walk a single directory
 * level, drop entries that don't yield a usable record or digest, and sort the rest, so the result
 * doesn't depend on the order in which the file system lists entries. Nothing here changes the
 * disk; other code acts on the answers.
 */
#include "plumewise/core/managed/quarantine.hpp"

#include <algorithm>

#include "managed/managed_json.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;

namespace {

// Component by component, as paths compare.
bool path_before(const fs::path& a, const fs::path& b) { return a.compare(b) < 0; }

// The item's record when it has readable, undamaged record naming a former path and content.
std::optional<QuarantineRecord> listed_item(const fs::path& item) {
    std::optional<std::string> text;
    try {
        text = read_if_exists(item / "record.json");
    } catch (const ServiceError&) {
        return std::nullopt;
    }
    if (!text) return std::nullopt;
    std::optional<QuarantineRecord> record;
    try {
        record = read_quarantine_record(foundation::json::parse_strict(*text));
    } catch (const foundation::json::JsonReadError&) {
        return std::nullopt;
    }
    if (record->former_path.empty()) return std::nullopt;
    // The JSON doesn't carry this path, so it follows from where the item lies now.
    record->content_path = item / "content";
    // A record whose content never arrived (a crash between the two steps) stands for nothing.
    std::error_code error;
    // symlink_status doesn't follow links, so held content that is itself a link counts as present
    // even when its target is gone.
    if (fs::symlink_status(record->content_path, error).type() == fs::file_type::not_found) return std::nullopt;
    return record;
}

}  // namespace

// Blocking is checked first and wins: a digest that is both blocked and listed among the state's
// skills still gives Blocked.
std::optional<QuarantineReason> quarantine_reason_for_digest(const ManagedState& state, std::string_view digest) {
    const auto is = [&](std::string_view other) { return other == digest; };
    if (std::ranges::any_of(state.blocked, [&](const BlockedDigest& blocked) { return is(blocked.digest); })) {
        return QuarantineReason::Blocked;
    }
    // Being unlisted matters only when the state limits what is allowed and claims its targets
    // exclusively.
    if (state.allowed == Allowed::Any || !state.exclusive_targets) return std::nullopt;
    const bool listed = std::ranges::any_of(state.skills, [&](const StateSkill& skill) { return is(skill.digest); });
    if (listed || std::ranges::any_of(state.also_allowed, is)) return std::nullopt;
    return QuarantineReason::NotAllowed;
}

std::vector<QuarantineRecord> list_quarantine(const fs::path& data_dir) {
    const fs::path quarantine = quarantine_folder_path(data_dir);
    std::error_code error;
    // A quarantine folder that was never created gives an empty list, not an error.
    if (!fs::is_directory(quarantine, error)) return {};
    std::vector<QuarantineRecord> records;
    fs::directory_iterator entries(quarantine, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        if (std::optional<QuarantineRecord> record = listed_item(entries->path())) records.push_back(std::move(*record));
    }
    // A failed increment makes the iterator equal to the end one, so the loop just stops; without
    // this check a partial list would pass for the whole quarantine.
    if (error) throw ServiceError::io(IoError(error));
    std::ranges::stable_sort(records, [](const QuarantineRecord& a, const QuarantineRecord& b) {
        if (a.quarantined_at != b.quarantined_at) return a.quarantined_at < b.quarantined_at;
        return path_before(a.content_path, b.content_path);
    });
    return records;
}

std::vector<ScannedFolder> list_skill_folders_with_digests(const fs::path& folder) {
    std::vector<ScannedFolder> found;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (!foundation::text::is_valid_utf8(name) || name.starts_with(".")) continue;
        if (std::optional<std::string> digest = installed_folder_digest(entries->path())) {
            found.push_back({entries->path(), std::move(*digest)});
        }
    }
    std::ranges::sort(found, [](const ScannedFolder& a, const ScannedFolder& b) {
        if (a.path != b.path) return path_before(a.path, b.path);
        return a.digest < b.digest;
    });
    return found;
}

std::optional<std::string> installed_folder_digest(const fs::path& path) {
    std::error_code error;
    // Links are resolved first, so a linked skill folder gets the digest of the content it points
    // to, and a dangling link gets none.
    const fs::path resolved = fs::canonical(path, error);
    if (error || !fs::is_directory(resolved, error)) return std::nullopt;
    try {
        return model::content_digest_v2(resolved);
    } catch (const ServiceError&) {
        return std::nullopt;
    }
}

}  // namespace plumewise::core::managed
