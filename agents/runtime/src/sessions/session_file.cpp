/*
 * Converts a session to JSON text and back. The writing and reading sides each spell out the key
 * names, so a renamed key has to change in both. Reading nests: the session reader hands its turns
 * to the turn reader, which hands calls and results to their own readers, so one parse covers the
 * whole tree.
 */
#include "plumewise/agents/runtime/sessions/session_file.hpp"

#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::runtime::sessions {

namespace {

namespace json_input = foundation::json;
using ordered_json = nlohmann::ordered_json;

// ordered_json keeps keys in insertion order, so role is written before content, where plain
// nlohmann::json would sort them. A brace list of pairs that each start with a string becomes an
// object.
ordered_json turn_json(const SessionTurn& turn) {
    ordered_json value = {{"role", turn.role}, {"content", turn.content}};
    // An unset list is left out, while one that is set but empty is written as [], so the two
    // differ on disk.
    if (turn.tool_calls) {
        ordered_json calls = ordered_json::array();
        for (const SessionToolCall& call : *turn.tool_calls) {
            // input is JSON text held in a string, so it is escaped once more on disk: {"a":1}
            // appears as "{\"a\":1}".
            calls.push_back({{"id", call.id}, {"name", call.name}, {"input", call.input}});
        }
        value["tool_calls"] = std::move(calls);
    }
    if (turn.tool_results) {
        ordered_json results = ordered_json::array();
        for (const SessionToolResult& result : *turn.tool_results) {
            results.push_back({{"tool_call_id", result.tool_call_id}, {"name", result.name}, {"output", result.output}});
        }
        value["tool_results"] = std::move(results);
    }
    return value;
}

SessionToolCall read_call(const nlohmann::json& value) {
    SessionToolCall call;
    json_input::RecordReader record(value, "struct SessionToolCall");
    record.required("id", call.id);
    record.required("name", call.name);
    record.required("input", call.input);
    record.read();
    return call;
}

SessionToolResult read_result(const nlohmann::json& value) {
    SessionToolResult result;
    json_input::RecordReader record(value, "struct SessionToolResult");
    record.required("tool_call_id", result.tool_call_id);
    record.required("name", result.name);
    record.required("output", result.output);
    record.read();
    return result;
}

SessionTurn read_turn(const nlohmann::json& value) {
    SessionTurn turn;
    json_input::RecordReader record(value, "struct SessionTurn");
    record.required("role", turn.role);
    record.required("content", turn.content);
    // Optional, because turn_json omits these keys for turns without calls or results.
    record.optional("tool_calls", turn.tool_calls, json_input::list_of(read_call));
    record.optional("tool_results", turn.tool_results, json_input::list_of(read_result));
    record.read();
    return turn;
}

SessionFile read_session(const nlohmann::json& value) {
    SessionFile session;
    json_input::RecordReader record(value, "struct SessionFile");
    record.required("session_id", session.session_id);
    record.required("agent", session.agent);
    record.required("created_at", session.created_at);
    record.required("updated_at", session.updated_at);
    record.required("cwd", session.cwd);
    record.required("turns", session.turns, json_input::list_of(read_turn));
    record.read();
    return session;
}

}  // namespace

std::string serialize_session(const SessionFile& session) {
    ordered_json turns = ordered_json::array();
    for (const SessionTurn& turn : session.turns) turns.push_back(turn_json(turn));
    const ordered_json value = {{"session_id", session.session_id}, {"agent", session.agent},
                                {"created_at", session.created_at}, {"updated_at", session.updated_at},
                                {"cwd", session.cwd},               {"turns", std::move(turns)}};
    // dump throws nlohmann::json::type_error for a string that is not valid UTF-8, so such a
    // session yields no text at all.
    return value.dump(2);
}

SessionFile parse_session(std::string_view text) { return json_input::read_record_text(text, read_session); }

}  // namespace plumewise::agents::runtime::sessions
