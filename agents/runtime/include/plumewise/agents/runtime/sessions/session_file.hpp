#pragma once

// A built-in agent session as its file holds it: the conversation so far, so that a later run can
// resume it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace plumewise::agents::runtime::sessions {

struct SessionToolCall {
    std::string id;
    std::string name;
    std::string input;  ///< the call's arguments as compact JSON text

    friend bool operator==(const SessionToolCall&, const SessionToolCall&) = default;
};

struct SessionToolResult {
    std::string tool_call_id;
    std::string name;  ///< always written empty
    std::string output;

    friend bool operator==(const SessionToolResult&, const SessionToolResult&) = default;
};

struct SessionTurn {
    std::string role;  ///< "user", "assistant" or "tool"
    std::string content;
    std::optional<std::vector<SessionToolCall>> tool_calls;
    std::optional<std::vector<SessionToolResult>> tool_results;

    friend bool operator==(const SessionTurn&, const SessionTurn&) = default;
};

struct SessionFile {
    std::string session_id;
    std::string agent;
    std::string created_at;
    std::string updated_at;
    std::string cwd;
    std::vector<SessionTurn> turns;

    friend bool operator==(const SessionFile&, const SessionFile&) = default;
};

/// The file's text: keys in field order, two blanks per level, no final line feed; absent call and
/// result lists are left out.
std::string serialize_session(const SessionFile& session);

/// Reads a session text strictly: every key required but the call and result lists (absent or
/// null), unknown keys ignored, a key given twice refused, any record also as an array of its
/// values. Throws foundation::json::JsonReadError.
SessionFile parse_session(std::string_view text);

}  // namespace plumewise::agents::runtime::sessions
