/*
 * Keeps each session in a folder as a JSON file named after its id, next to an index.json that
 * maps a working directory to a session id. Loading turns read and parse failures into
 * SessionLoadError with a kind the caller can tell apart, while the writers let errors through as
 * they come. Session ids are checked before they become part of a session file's path, and both
 * writers replace files through write_file_atomically.
 */
#include "plumewise/agents/runtime/sessions/session_store.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::sessions {

namespace {

namespace fs = std::filesystem;

// Random temporary names: two runs resuming one session must never share a temporary file.
constexpr int kTempNameAttempts = 8;

/// The index's entries, or an empty object when the text is not an object of strings.
nlohmann::json index_entries(const std::optional<std::string>& text) {
    if (!text) return nlohmann::json::object();
    try {
        nlohmann::json index = foundation::json::parse_strict(*text);
        if (!index.is_object()) return nlohmann::json::object();
        // One value that is not a string discards the whole index, not just that entry;
        // write_index then starts over from an empty one.
        for (const auto& entry : index.items()) {
            if (!entry.value().is_string()) return nlohmann::json::object();
        }
        return index;
    } catch (const foundation::json::JsonReadError&) {
        return nlohmann::json::object();
    }
}

}  // namespace

std::string new_session_id() {
    // One generator per thread, because a Boost generator must not be shared between threads
    // without a lock, and one per call would repeat its setup.
    thread_local boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

std::string utc_timestamp(std::chrono::system_clock::time_point moment) {
    // floor rounds down even before 1970, and the clamp lifts negative times to the epoch: 1.9 s
    // becomes 1 s, while -0.5 s becomes -1 s and then 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(moment);
    const auto clamped = std::max(seconds, std::chrono::sys_seconds{});
    return core::time::format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(clamped));
}

std::string utc_timestamp_now() { return utc_timestamp(std::chrono::system_clock::now()); }

SessionFile SessionStore::load(const fs::path& folder, const std::string& id) {
    // A rejected id gives the same error as a missing file, and no path is built from it.
    if (!core::model::is_safe_name_segment(id)) throw SessionLoadError(SessionLoadError::Kind::NotFound, id, "not found");
    std::optional<std::string> text;
    try {
        text = foundation::files::read_file_if_exists(folder / (id + ".json"));
    } catch (const fs::filesystem_error& error) {
        throw SessionLoadError(SessionLoadError::Kind::Io, id, error.code().message());
    }
    if (!text) throw SessionLoadError(SessionLoadError::Kind::NotFound, id, "not found");
    if (!foundation::text::is_valid_utf8(*text)) {
        throw SessionLoadError(SessionLoadError::Kind::Io, id, "the session file is not valid UTF-8");
    }
    try {
        return parse_session(*text);
    } catch (const foundation::json::JsonReadError& error) {
        throw SessionLoadError(SessionLoadError::Kind::Parse, id, error.what());
    }
}

void SessionStore::save(const fs::path& folder, const SessionFile& session) {
    if (!core::model::is_safe_name_segment(session.session_id)) {
        throw std::runtime_error("unsafe session id: " + session.session_id);
    }
    // serialize_session runs before the write starts, so if it throws, the old file stays as it
    // was.
    foundation::files::write_file_atomically(folder / (session.session_id + ".json"), serialize_session(session),
                                            foundation::files::random_temp_names(session.session_id + ".json.tmp-"),
                                            kTempNameAttempts);
}

void SessionStore::write_index(const fs::path& folder, const std::string& cwd, const std::string& id) {
    const fs::path index_path = folder / "index.json";
    nlohmann::json index = index_entries(foundation::files::read_file_if_exists(index_path));
    // index_entries guarantees an object; on an array this operator[] would throw. Other
    // directories keep their entries, and an earlier id for the same cwd is replaced.
    index[cwd] = id;
    foundation::files::write_file_atomically(index_path, index.dump(2), foundation::files::random_temp_names("index.tmp-"),
                                            kTempNameAttempts);
}

}  // namespace plumewise::agents::runtime::sessions
