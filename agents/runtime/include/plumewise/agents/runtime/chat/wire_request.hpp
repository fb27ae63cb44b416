#pragma once

// The request body of a chat call. The bytes are exact: the judge hashes the written messages
// into its cache key, so the same records must always give the same text.

#include <string>
#include <vector>

#include "plumewise/agents/runtime/chat/chat_records.hpp"

namespace plumewise::agents::runtime::chat {

enum class CallKind { Unstreamed, Streamed };

/// The compact JSON body: model, messages, tools (when any), temperature, top_p, max_tokens (when
/// set), stream, and stream_options for the streamed call. Never fails; text that is not UTF-8
/// is written with U+FFFD in its place.
std::string serialize_chat_request(const ChatRequest& request, CallKind kind);

/// The messages as a compact JSON array, written as in the request body.
std::string serialize_messages(const std::vector<LlmMessage>& messages);

}  // namespace plumewise::agents::runtime::chat
