/*
 * Builds the replies a scripted model gives during a test. A test describes a turn with says() or
 * calls(), or fills in a ScriptedTurn itself, and reply() renders it either as one
 * chat-completions JSON body or as a series of server-sent chunks. Both forms carry the turn's
 * text, tool calls, finish reason and token counts, so the same script can drive a streaming and a
 * non-streaming run.
 */
#pragma once

// Scripted model replies for the loop tests, each written unstreamed or as server-sent events.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/testing/scripted_model.hpp"

namespace plumewise::agents::runtime::builtin::testing {

struct ScriptedCall {
    std::string id;
    std::string name;
    nlohmann::json arguments;
};

/// One model turn: its text, its tool calls and why it ended.
struct ScriptedTurn {
    std::string text;
    std::vector<ScriptedCall> calls;
    std::vector<std::string> deltas;  ///< how a streamed reply splits the text; whole when empty
    std::string finish_reason = "stop";
    int input_tokens = 10;
    int output_tokens = 2;
};

inline ScriptedTurn says(std::string text) { return {.text = std::move(text)}; }
// Sets the finish reason to "tool_calls" together with the call, because the default "stop" would
// describe a finished answer.
inline ScriptedTurn calls(std::string id, std::string name, nlohmann::json arguments) {
    return {.calls = {{std::move(id), std::move(name), std::move(arguments)}}, .finish_reason = "tool_calls"};
}

inline plumewise::testing::ScriptedReply unstreamed(const ScriptedTurn& turn) {
    nlohmann::json message = {{"role", "assistant"}, {"content", turn.text}};
    if (!turn.calls.empty()) {
        message["tool_calls"] = nlohmann::json::array();
        for (const ScriptedCall& call : turn.calls) {
            // Arguments travel as JSON text inside a string, as the chat-completions format has
            // them, hence the dump(): the object {"path":"a"} is sent as "{\"path\":\"a\"}".
            message["tool_calls"].push_back({{"id", call.id}, {"type", "function"},
                                             {"function", {{"name", call.name}, {"arguments", call.arguments.dump()}}}});
        }
    }
    const nlohmann::json body = {{"choices", {{{"index", 0}, {"message", message}, {"finish_reason", turn.finish_reason}}}},
                                 {"usage", {{"prompt_tokens", turn.input_tokens}, {"completion_tokens", turn.output_tokens}}}};
    return plumewise::testing::ScriptedReply::json(body.dump());
}

inline plumewise::testing::ScriptedReply streamed(const ScriptedTurn& turn) {
    std::vector<std::string> chunks;
    // Without deltas the whole text is a single piece. Empty pieces are dropped, so a turn made by
    // calls(), which has no text, starts with its tool-call chunk.
    for (const std::string& piece : turn.deltas.empty() ? std::vector<std::string>{turn.text} : turn.deltas) {
        if (!piece.empty()) chunks.push_back(nlohmann::json{{"choices", {{{"delta", {{"content", piece}}}}}}}.dump());
    }
    for (const ScriptedCall& call : turn.calls) {
        // A call arrives whole in one chunk; its arguments are not spread over several.
        const nlohmann::json delta = {
            {"tool_calls", {{{"id", call.id}, {"function", {{"name", call.name}, {"arguments", call.arguments.dump()}}}}}}};
        chunks.push_back(nlohmann::json{{"choices", {{{"delta", delta}}}}}.dump());
    }
    chunks.push_back(
        nlohmann::json{{"choices", {{{"delta", nlohmann::json::object()}, {"finish_reason", turn.finish_reason}}}}}.dump());
    // The token counts come after the finish reason, in a chunk with an empty choices list, so a
    // reader must not stop at the finish reason or expect a choice here.
    chunks.push_back(nlohmann::json{{"choices", nlohmann::json::array()},
                                    {"usage", {{"prompt_tokens", turn.input_tokens}, {"completion_tokens", turn.output_tokens}}}}
                         .dump());
    chunks.emplace_back("[DONE]");
    return plumewise::testing::ScriptedReply::sse(chunks);
}

inline plumewise::testing::ScriptedReply reply(const ScriptedTurn& turn, bool stream) {
    return stream ? streamed(turn) : unstreamed(turn);
}

}  // namespace plumewise::agents::runtime::builtin::testing
