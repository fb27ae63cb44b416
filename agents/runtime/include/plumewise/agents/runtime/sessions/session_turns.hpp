#pragma once

// Between the conversation a run holds and the turns a session file keeps.

#include <string>
#include <vector>

#include "plumewise/agents/runtime/machine/conversation.hpp"
#include "plumewise/agents/runtime/machine/loop_event.hpp"
#include "plumewise/agents/runtime/sessions/session_file.hpp"

namespace plumewise::agents::runtime::sessions {

/// The turns of one run: the user's prompt, then per model turn an assistant turn (with its calls)
/// and, after a round of calls, one tool turn with their results.
std::vector<SessionTurn> build_session_turns(const std::string& prompt, const std::vector<machine::LoopEvent>& events);

/// One message per stored turn; a role other than assistant or tool reads as a user message.
machine::Conversation session_turns_to_messages(const std::vector<SessionTurn>& turns);

}  // namespace plumewise::agents::runtime::sessions
