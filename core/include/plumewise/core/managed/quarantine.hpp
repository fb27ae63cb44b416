#pragma once

// The quarantine: skill folders managed mode had to move out of the way, each kept whole in an
// item folder of its own with a record of where it was, its digest and why. Nothing restores or
// deletes an item.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/core/managed/managed_state.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::managed {

enum class QuarantineReason { Blocked, NotAllowed, Modified };

/// "blocked", "not-allowed", "modified".
std::string_view quarantine_reason_word(QuarantineReason reason);

struct QuarantineRecord {
    std::optional<std::string> digest;  ///< none when it couldn't be computed
    std::filesystem::path former_path;
    QuarantineReason reason = QuarantineReason::Modified;
    time::UtcTime quarantined_at;
    std::filesystem::path content_path;  ///< never written; empty for a record read from elsewhere

    bool operator==(const QuarantineRecord&) const = default;
};

/// The record's four written members in order, `digest` only when known. Throws ServiceError
/// Custom "path contains invalid UTF-8 characters" for a path that isn't valid UTF-8.
nlohmann::ordered_json quarantine_record_json(const QuarantineRecord& record);
/// A record from an object or a four-element array. Throws foundation::json::JsonReadError.
QuarantineRecord read_quarantine_record(const nlohmann::json& value);
QuarantineReason read_quarantine_reason(const nlohmann::json& value);

/// `<data>/quarantine`, beside the managed folder.
std::filesystem::path quarantine_folder_path(const std::filesystem::path& data_dir);

/// The item stamp of a run's time: "YYYYMMDDTHHMMSS.mmmZ".
std::string quarantine_stamp(time::UtcTime time);

/// Points where tests step into a move: the rename itself, and the moments after the record is
/// written and after the content is in place (a seam that throws stands for a crash there).
struct QuarantineSeams {
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    std::function<void()> after_record;
    std::function<void()> after_move;
};

/// Moves `source` into a new item folder named by the stamp of `time` and the first free counter
/// 0-999. The record is written first and the content renamed in after it, so a crash between
/// the two leaves no content that no listing shows. A link into the managed store is quarantined
/// as a copy of what it points at and then removed, so edits made through it stay. Throws
/// ServiceError: Io, Storage "no free quarantine folder name for <stamp> in <folder>" or
/// "can't move <source> into the quarantine: <error>" (the source then stays, no item is left).
QuarantineRecord move_into_quarantine(const std::filesystem::path& data_dir, const std::filesystem::path& source,
                                      std::optional<std::string> digest, QuarantineReason reason, time::UtcTime time,
                                      const QuarantineSeams& seams = {});

/// Why a folder holding `digest` would be quarantined under `state`: blocked first; not-allowed
/// only with allowed "listed", exclusive targets and a digest neither listed nor also allowed.
std::optional<QuarantineReason> quarantine_reason_for_digest(const ManagedState& state, std::string_view digest);

/// The readable items, by time then content path; items without a record or content, or whose
/// record is damaged or names no former path, are left out. Throws ServiceError Io when the
/// quarantine folder can't be listed.
std::vector<QuarantineRecord> list_quarantine(const std::filesystem::path& data_dir);

struct ScannedFolder {
    std::filesystem::path path;
    std::string digest;

    bool operator==(const ScannedFolder&) const = default;
};

/// The skill folders directly in `folder` with their digests, by path then digest: hidden names,
/// names that aren't UTF-8 and entries without a digest are skipped; none when it can't be listed.
std::vector<ScannedFolder> list_skill_folders_with_digests(const std::filesystem::path& folder);

/// The content digest of the folder `path` resolves to; none when it isn't one or can't be read.
std::optional<std::string> installed_folder_digest(const std::filesystem::path& path);

}  // namespace plumewise::core::managed
