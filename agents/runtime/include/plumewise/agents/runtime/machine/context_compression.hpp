#pragma once

// Keeps the conversation inside its token budget by folding the oldest messages into one
// summary message. Sizes are estimated from word counts; no tokenizer is used.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plumewise/agents/runtime/machine/conversation.hpp"
#include "plumewise/agents/runtime/machine/loop_event.hpp"

namespace plumewise::agents::runtime::machine {

/// w + w / 3 for w runs of characters between Unicode white space, saturating.
std::uint64_t estimate_text_tokens(std::string_view text);

/// The system prompt's estimate plus, per message, its content, calls (name and arguments),
/// results and 4.
std::uint64_t estimate_request_tokens(std::string_view system_prompt, const Conversation& conversation);

/// The longest prefix of at most `n` bytes that ends on a character boundary.
std::string_view truncate_utf8(std::string_view text, std::size_t n);

/// budget - reserve - margin, each step stopping at 0.
std::uint64_t compression_limit(std::uint64_t budget, std::uint64_t reserve, std::uint64_t margin);

/// When the request estimate is over `limit`, folds the messages before the cut into one summary
/// and returns what it did; the cut never reaches the current task or the latest tool round.
std::optional<ContextCompressed> compress_context(std::string_view system_prompt, Conversation& conversation,
                                                  std::uint64_t limit);

}  // namespace plumewise::agents::runtime::machine
