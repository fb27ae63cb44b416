/*
 * Keeps the enrollment and the list of refusals as JSON files in the managed folder under the
 * user's data folder. An absent file reads as nullopt or an empty list, not as an error. Changing
 * the refusals means reading, editing and rewriting the whole file, so add_refusal and
 * prune_refusals hold one exclusive lock from the read to the write, while read_refusals and
 * write_refusals take no lock themselves. keep_refusal wraps adding so that a failure ends as a
 * logged warning.
 */
#include "plumewise/core/managed/managed_store.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "managed/managed_json.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/platform/product_dirs.hpp"
#include "plumewise/core/time/json_timestamp.hpp"
#include "plumewise/foundation/files/lock_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;
namespace json_input = foundation::json;
using Json = nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "plumewise_core::managed";

Enrollment read_enrollment(const Json& document) {
    Enrollment enrollment;
    json_input::RecordReader record(document, "struct Enrollment");
    record.required("source", enrollment.source);
    record.required("machine_id", enrollment.machine_id);
    // Fields read as optional may be absent, which matches serialize_enrollment leaving out an
    // unset subject or highest_issued_at.
    record.optional("enrolled_at", enrollment.enrolled_at, time::as_timestamp);
    record.optional("report_sequence", enrollment.report_sequence);
    record.optional("subject", enrollment.acceptance.subject);
    record.optional("highest_issued_at", enrollment.acceptance.highest_issued_at, time::as_timestamp);
    record.read();
    return enrollment;
}

Refusal read_refusal(const Json& value) {
    Refusal refusal;
    json_input::RecordReader record(value, "struct Refusal");
    record.required("digest", refusal.digest);
    record.required("command", refusal.command);
    record.read();
    return refusal;
}

Refusals read_refusals_document(const Json& document) {
    Refusals refusals;
    json_input::RecordReader record(document, "struct Refusals");
    record.optional("entries", refusals.entries, json_input::list_of(read_refusal));
    record.read();
    return refusals;
}

foundation::files::LockFile lock_refusals(const fs::path& data_dir) {
    std::error_code error;
    // The lock file lives in this folder, so the folder has to exist before the lock can be taken.
    fs::create_directories(managed_folder(data_dir), error);
    if (error) throw ServiceError::io(IoError(error));
    try {
        // The lock belongs to the returned object, so a caller has to keep it in a named variable
        // until its write is done.
        return foundation::files::LockFile::exclusive(refusals_lock_path(data_dir));
    } catch (const fs::filesystem_error& failure) {
        throw ServiceError::io(IoError(failure.code()));
    }
}

void add_refusal(const fs::path& data_dir, const Refusal& refusal) {
    // Taken before the read: otherwise two processes could both start from the old list, and the
    // later write would drop the other's entry.
    const foundation::files::LockFile lock = lock_refusals(data_dir);
    std::vector<Refusal> entries = read_refusals(refusals_json_path(data_dir)).entries;
    // A refusal equal to one already listed isn't added again, so repeating the same refusal
    // doesn't grow the file.
    if (std::find(entries.begin(), entries.end(), refusal) == entries.end()) {
        entries.push_back(refusal);
        std::stable_sort(entries.begin(), entries.end());
    }
    // Rewritten even when nothing was added, as every keeper does.
    write_refusals(refusals_json_path(data_dir), entries);
}

}  // namespace

fs::path user_data_folder(const foundation::platform::EnvironmentSnapshot& environment) {
    std::optional<fs::path> folder = foundation::platform::product_data_dir(environment);
    if (!folder) throw ServiceError::config("can't determine this user's data folder");
    return std::move(*folder);
}

fs::path managed_folder(const fs::path& data_dir) { return data_dir / "managed"; }
fs::path enrollment_json_path(const fs::path& data_dir) { return managed_folder(data_dir) / "enrollment.json"; }
fs::path refusals_json_path(const fs::path& data_dir) { return managed_folder(data_dir) / "refusals.json"; }
fs::path refusals_lock_path(const fs::path& data_dir) { return managed_folder(data_dir) / "refusals.lock"; }
fs::path state_dsse_path(const fs::path& data_dir) { return managed_folder(data_dir) / "state.dsse"; }

std::optional<Enrollment> deserialize_enrollment(const fs::path& path) {
    const std::optional<std::string> text = read_if_exists(path);
    if (!text) return std::nullopt;
    return read_record(path, *text, read_enrollment);
}

void serialize_enrollment(const fs::path& path, const Enrollment& enrollment) {
    // ordered_json keeps insertion order, so the assignments below set the order of keys in the
    // file. An unset enrolled_at is written as null, unlike the two acceptance fields, which are
    // left out.
    nlohmann::ordered_json document;
    document["source"] = enrollment.source;
    document["machine_id"] = enrollment.machine_id;
    document["enrolled_at"] = enrollment.enrolled_at ? Json(time::format_rfc3339(*enrollment.enrolled_at)) : Json(nullptr);
    document["report_sequence"] = enrollment.report_sequence;
    if (enrollment.acceptance.subject) document["subject"] = *enrollment.acceptance.subject;
    if (enrollment.acceptance.highest_issued_at) {
        document["highest_issued_at"] = time::format_rfc3339(*enrollment.acceptance.highest_issued_at);
    }
    write_record(path, document);
}

Refusals read_refusals(const fs::path& path) {
    const std::optional<std::string> text = read_if_exists(path);
    if (!text) return {};
    return read_record(path, *text, read_refusals_document);
}

// Writes the list in the order given and replaces what the file held. Sorting is left to
// add_refusal, and callers that change an existing list must hold the refusals lock.
void write_refusals(const fs::path& path, const std::vector<Refusal>& refusals) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const Refusal& refusal : refusals) {
        nlohmann::ordered_json entry;
        entry["digest"] = refusal.digest;
        entry["command"] = refusal.command;
        entries.push_back(std::move(entry));
    }
    nlohmann::ordered_json document;
    document["entries"] = std::move(entries);
    write_record(path, document);
}

void prune_refusals(const fs::path& data_dir, const std::vector<Refusal>& delivered) {
    const foundation::files::LockFile lock = lock_refusals(data_dir);
    // Read again under the lock, so a refusal added after the caller gathered its delivered list
    // survives: with A, B and C in the file and A and B delivered, C stays.
    std::vector<Refusal> entries = read_refusals(refusals_json_path(data_dir)).entries;
    std::erase_if(entries, [&](const Refusal& entry) {
        return std::find(delivered.begin(), delivered.end(), entry) != delivered.end();
    });
    write_refusals(refusals_json_path(data_dir), entries);
}

void keep_refusal(const fs::path& data_dir, const Refusal& refusal) {
    try {
        add_refusal(data_dir, refusal);
    } catch (const std::exception& error) {
        logging::warn(kLogTarget, "couldn't keep the refusal for the managed report: {}", error.what());
    }
}

}  // namespace plumewise::core::managed
