#pragma once

// The sessions folder: one file per session, named after its id, and "index.json", which maps
// each working folder to the last session saved from it. The store takes no locks: every write
// goes through a temporary file of its own and a rename, so each file is always whole, and of two
// index writes at once the last one wins.

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plumewise/agents/runtime/sessions/session_file.hpp"

namespace plumewise::agents::runtime::sessions {

/// A session that cannot be loaded. `what()` is the reason (the reader's or the system's text).
class SessionLoadError : public std::runtime_error {
public:
    enum class Kind { NotFound, Io, Parse };

    SessionLoadError(Kind kind, std::string id, const std::string& message)
        : std::runtime_error(message), kind_(kind), id_(std::move(id)) {}

    Kind kind() const noexcept { return kind_; }
    const std::string& id() const noexcept { return id_; }

private:
    Kind kind_;
    std::string id_;
};

/// A random version-4 UUID in lower-case hyphenated form.
std::string new_session_id();

/// The moment in whole seconds as YYYY-MM-DDTHH:MM:SSZ; a moment before 1970 counts as the epoch.
std::string utc_timestamp(std::chrono::system_clock::time_point moment);
std::string utc_timestamp_now();

class SessionStore {
public:
    /// Throws SessionLoadError; an id that is not a safe name is NotFound without any file access.
    static SessionFile load(const std::filesystem::path& folder, const std::string& id);
    /// Throws std::runtime_error for an unsafe id and std::filesystem::filesystem_error.
    static void save(const std::filesystem::path& folder, const SessionFile& session);
    /// Maps `cwd` to `id` in the index; a damaged index is replaced. Throws
    /// std::filesystem::filesystem_error, also when an existing index cannot be read.
    static void write_index(const std::filesystem::path& folder, const std::string& cwd, const std::string& id);
};

}  // namespace plumewise::agents::runtime::sessions
