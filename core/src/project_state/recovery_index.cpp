/*
 * Stores the prior state of changed paths as a JSON list in a recovery folder and reads it back
 * for a restore. Backup paths are written relative to the folder and joined to it again on
 * reading, after a check that they stay inside. The file's name carries state as well:
 * mark_restore_begun renames it, and reading it under the new name sets restore_begun, which lets
 * a restore accept missing backups. One malformed entry makes the whole index refused.
 */
#include "plumewise/core/project_state/recovery_index.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "plumewise/core/model/core_file_write_io.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::core::project_state {

namespace fs = std::filesystem;
using Kind = PriorState::Kind;

namespace {

// An index lists a handful of paths; anything larger or deeper was not written by a journal.
constexpr std::uintmax_t kMaxIndexBytes = 1 << 20;
// The list starts at depth 0, its objects at 1, and their fields sit at 2. A value nested inside a
// field would be at 3 and is refused.
constexpr int kMaxIndexDepth = 2;

[[noreturn]] void refuse_index(const fs::path& index, std::string_view reason) {
    throw ServiceError::validation("Unreadable recovery index " + index.string() + ": " + std::string(reason));
}

// These words are the file format: read_entry compares against the same texts, so a change here
// needs one there.
const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::Absent:
        return "absent";
    case Kind::Directory:
        return "directory";
    case Kind::Symlink:
        return "link";
    case Kind::File:
        return "file";
    }
    return "absent";
}

nlohmann::ordered_json index_entry(const JournalEntry& entry, const fs::path& folder) {
    nlohmann::ordered_json json;
    json["kind"] = kind_name(entry.prior.kind);
    json["destination"] = entry.path.string();
    // For folder /r/a, the backup /r/a/0 is stored as "0". Null records that the entry has no
    // backup.
    json["backup"] = entry.prior.backup.empty() ? nlohmann::ordered_json(nullptr)
                                                : nlohmann::ordered_json(entry.prior.backup.lexically_relative(folder).string());
    if (entry.prior.kind == Kind::File) {
        char octal[8] = {};
        const auto mode = static_cast<unsigned>(entry.prior.mode & fs::perms::all);
        // Octal text without a prefix: owner read and write with read for the others becomes
        // "644". to_chars adds no terminator, so the returned pointer marks the end.
        json["mode"] = std::string(octal, std::to_chars(octal, octal + sizeof octal, mode, 8).ptr);
    }
    if (entry.prior.kind == Kind::Symlink) {
        json["target"] = entry.prior.link_target.string();
        json["directory_link"] = entry.prior.directory_link;
    }
    return json;
}

std::string text_field(const nlohmann::json& entry, const char* name, const fs::path& index) {
    const auto field = entry.find(name);
    if (field == entry.end() || !field->is_string()) refuse_index(index, std::string("no text \"") + name + "\"");
    return field->get<std::string>();
}

fs::path backup_path(const nlohmann::json& entry, const fs::path& folder, const fs::path& index) {
    const auto field = entry.find("backup");
    // A missing field and a null both give an empty path, which read_entry takes as no backup.
    if (field == entry.end() || field->is_null()) return {};
    if (!field->is_string()) refuse_index(index, "a backup that is not a path");
    // Normalized before the check, so that inner steps cannot hide an escape: "a/../../x" becomes
    // "../x" and is refused, while "a/../b" becomes "b" and passes.
    const fs::path relative = fs::path(field->get<std::string>()).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
        refuse_index(index, "a backup outside its folder: " + relative.string());
    }
    return folder / relative;
}

fs::perms mode_field(const nlohmann::json& entry, const fs::path& index) {
    const auto field = entry.find("mode");
    // Without a recorded mode the restore leaves the backup file's own permissions as they are.
    if (field == entry.end()) return fs::perms::none;
    const std::string text = field->is_string() ? field->get<std::string>() : "";
    unsigned mode = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mode, 8);
    // The whole text must be used up: "64x" stops at the x and is refused. "777" is the highest
    // value accepted, "1000" is over it.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || mode > 0777) {
        refuse_index(index, "a mode that is not octal permission bits");
    }
    return static_cast<fs::perms>(mode);
}

JournalEntry read_entry(const nlohmann::json& entry, const fs::path& folder, const fs::path& index) {
    if (!entry.is_object()) refuse_index(index, "an entry that is not an object");
    const std::string kind = text_field(entry, "kind", index);
    JournalEntry read{.path = fs::path(text_field(entry, "destination", index)), .prior = {}};
    read.prior.backup = backup_path(entry, folder, index);
    const bool backed_up = !read.prior.backup.empty();
    // "skill" is read but not written here. With a backup it means a folder, without one it is
    // treated like "absent". A "directory" without a backup matches no branch and is refused.
    if ((kind == "directory" || kind == "skill") && backed_up) {
        read.prior.kind = Kind::Directory;
    } else if (kind == "file" && backed_up) {
        read.prior.kind = Kind::File;
        read.prior.mode = mode_field(entry, index);
    } else if (kind == "link") {
        read.prior.kind = Kind::Symlink;
        read.prior.link_target = text_field(entry, "target", index);
        const auto directory_link = entry.find("directory_link");
        read.prior.directory_link = directory_link != entry.end() && directory_link->is_boolean() && directory_link->get<bool>();
        // A link is made anew from its target text, so a backup path given with it is dropped.
        read.prior.backup.clear();
    } else if (kind == "absent" || kind == "skill" || kind == "file") {
        read.prior = {};
    } else {
        refuse_index(index, "an unknown kind \"" + kind + "\"");
    }
    return read;
}

}  // namespace

// The order of the entries is kept, because a restore works through them from the last to the
// first.
void write_recovery_index(const fs::path& folder, std::span<const JournalEntry> entries) {
    nlohmann::ordered_json index = nlohmann::ordered_json::array();
    for (const JournalEntry& entry : entries) index.push_back(index_entry(entry, folder));
    // Created whole in the fresh folder: a capture killed here leaves no temporary file behind.
    model::create_file_whole_or_io(folder / kRecoveryIndexFileName, index.dump(2));
}

std::optional<RecoveryIndex> read_recovery_index(const fs::path& folder) {
    RecoveryIndex read;
    fs::path index = folder / kRecoveryIndexFileName;
    std::error_code error;
    fs::file_status status = fs::symlink_status(index, error);
    // The restoring name is tried only when the first is absent. With neither, the result is
    // empty, which differs from an index that exists but is refused.
    if (status.type() == fs::file_type::not_found) {
        index = folder / kRestoringIndexFileName;
        status = fs::symlink_status(index, error);
        if (status.type() == fs::file_type::not_found) return std::nullopt;
        read.restore_begun = true;
    }
    model::throw_if_failed(error);
    if (!fs::is_regular_file(status)) refuse_index(index, "not a file");
    // A failed size query is refused with the same words.
    if (fs::file_size(index, error) > kMaxIndexBytes || error) refuse_index(index, "too large");

    nlohmann::json parsed;
    try {
        // Throwing from the callback stops the parser at once, and the catch below turns that, a
        // syntax error or a failed read into the same kind of refusal.
        parsed = nlohmann::json::parse(foundation::files::read_file(index), [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > kMaxIndexDepth) throw std::length_error("nested too deeply");
            return true;
        });
    } catch (const std::exception& failure) {
        refuse_index(index, failure.what());
    }
    if (!parsed.is_array()) refuse_index(index, "not a list of entries");
    for (const nlohmann::json& entry : parsed) read.entries.push_back(read_entry(entry, folder, index));
    return read;
}

void mark_restore_begun(const fs::path& folder) {
    const fs::path restoring = folder / kRestoringIndexFileName;
    // The rename leaves the index whole under one name or the other, so a restore cut short here
    // still finds it.
    if (std::rename((folder / kRecoveryIndexFileName).c_str(), restoring.c_str()) == 0) return;
    // Saved at once, since the calls below may overwrite errno.
    const int failure = errno;
    std::error_code ignored;
    // When an earlier restore already renamed the index, the source is missing and the target
    // stands, so marking again succeeds. If both are missing, the original error is thrown.
    if (failure == ENOENT && fs::is_regular_file(fs::symlink_status(restoring, ignored))) return;
    model::throw_io(std::error_code(failure, std::system_category()));
}

}  // namespace plumewise::core::project_state
