/*
 * Shrinks a conversation whose estimated size is over a limit by replacing its oldest messages
 * with one summary message. `compress_context` estimates the size from word counts, finds a cut
 * that leaves the current task and the latest tool round whole, builds the summary from short
 * extracts and estimates again. It makes one pass, so the result can still be over the limit. Sums
 * stay at the largest value when they would overflow, so a huge conversation never looks small.
 */
#include "plumewise/agents/runtime/machine/context_compression.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::machine {

namespace {

// Upper bounds for the extracts in a summary; truncate_utf8 shortens them further when a bound
// falls inside a character.
constexpr std::size_t kContentCut = 80;
constexpr std::size_t kCallCut = 60;
// Added for each message, so even an empty one counts as 4.
constexpr std::uint64_t kPerMessageTokens = 4;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Compares with the maximum less b, because a + b itself could already have wrapped.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Counts each change from white space to anything else, so "  a b " has 2 words. A long text
// without white space counts as 1.
std::uint64_t count_words(std::string_view text) {
    std::uint64_t words = 0;
    bool in_word = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::optional<char32_t> c = foundation::text::next_code_point(text, pos);
        if (!c) ++pos;  // a malformed byte is part of a word
        const bool space = c && foundation::text::is_unicode_white_space(*c);
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

// Content, call names, call arguments and results are each estimated separately and then added. A
// message holding only "run the tests now" has 4 words, so 4 + 4 / 3 = 5, and with the fixed part
// 9. A missing list counts as an empty one.
std::uint64_t estimate_message(const ConversationMessage& message) {
    std::uint64_t total = estimate_text_tokens(message.content);
    for (const ToolCall& call : message.tool_calls.value_or(std::vector<ToolCall>{})) {
        total = saturating_add(total, saturating_add(estimate_text_tokens(call.name), estimate_text_tokens(call.arguments)));
    }
    for (const ToolResultRecord& result : message.tool_results.value_or(std::vector<ToolResultRecord>{})) {
        total = saturating_add(total, estimate_text_tokens(result.content));
    }
    return saturating_add(total, kPerMessageTokens);
}

bool has_tool_calls(const ConversationMessage& message) {
    return message.tool_calls && !message.tool_calls->empty();
}

/// The first message kept: the current task, or the latest tool round when that starts earlier.
std::size_t cut_index(const Conversation& conversation) {
    // Stays at the size when there is neither a user message nor a tool round, and the whole
    // conversation is then summarised.
    std::size_t cut = conversation.size();
    for (std::size_t i = conversation.size(); i-- > 0;) {
        if (conversation[i].role == Role::User) {
            cut = i;
            break;
        }
    }
    // A tool result must not be kept without the call it answers, so the cut moves back to the
    // assistant message that made the call. In User, Assistant with a call, Tool, User, the last
    // user message gives 3 and the round starts at 1, so the cut is 1. When the user message comes
    // before the round, it decides.
    for (std::size_t tool = conversation.size(); tool-- > 0;) {
        if (conversation[tool].role != Role::Tool) continue;
        for (std::size_t i = tool; i-- > 0;) {
            if (conversation[i].role == Role::Assistant && has_tool_calls(conversation[i])) {
                cut = std::min(cut, i);
                break;
            }
        }
        // Only the latest tool message counts; older rounds may go into the summary.
        break;
    }
    return cut;
}

void append_summary_lines(const ConversationMessage& message, std::vector<std::string>& lines) {
    // A message with calls but no content gives no role line, only the lines for its calls.
    if (!message.content.empty()) {
        lines.push_back("[" + std::string(role_name(message.role)) + "]: " +
                        std::string(truncate_utf8(message.content, kContentCut)));
    }
    for (const ToolCall& call : message.tool_calls.value_or(std::vector<ToolCall>{})) {
        lines.push_back("[Tool call: " + call.name + "(" + std::string(truncate_utf8(call.arguments, kCallCut)) + ")]");
    }
    for (const ToolResultRecord& result : message.tool_results.value_or(std::vector<ToolResultRecord>{})) {
        lines.push_back("[Tool result: " + std::string(truncate_utf8(result.content, kCallCut)) + "]");
    }
}

// `count` is a number of messages, although the text says turns. The assistant role matters:
// cut_index looks for a user message, so it cannot mistake the summary for the current task. A
// later compression treats this summary like other messages and shortens it to an extract.
ConversationMessage summary_of(const Conversation& conversation, std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) append_summary_lines(conversation[i], lines);
    ConversationMessage summary;
    summary.role = Role::Assistant;
    summary.content = "[Summary of " + std::to_string(count) + " turns]\n" + foundation::text::join(lines, "\n");
    return summary;
}

}  // namespace

std::uint64_t estimate_text_tokens(std::string_view text) {
    const std::uint64_t words = count_words(text);
    // Adds a third, rounded down: 10 words give 13, and 2 words give 2.
    return saturating_add(words, words / 3);
}

std::uint64_t estimate_request_tokens(std::string_view system_prompt, const Conversation& conversation) {
    std::uint64_t total = estimate_text_tokens(system_prompt);
    for (const ConversationMessage& message : conversation) total = saturating_add(total, estimate_message(message));
    return total;
}

// The result is a view into `text`, so a caller that keeps it must copy it, as the summary lines
// do.
std::string_view truncate_utf8(std::string_view text, std::size_t n) {
    return text.substr(0, foundation::text::floor_char_boundary(text, n));
}

// Both subtractions stop at 0, since unsigned values would wrap to a huge limit and switch
// compression off. A budget of 1000 with reserve 200 and margin 100 gives 700; a budget of 150
// with the same reserve gives 0.
std::uint64_t compression_limit(std::uint64_t budget, std::uint64_t reserve, std::uint64_t margin) {
    const std::uint64_t after_reserve = budget > reserve ? budget - reserve : 0;
    return after_reserve > margin ? after_reserve - margin : 0;
}

std::optional<ContextCompressed> compress_context(std::string_view system_prompt, Conversation& conversation,
                                                  std::uint64_t limit) {
    const std::uint64_t original = estimate_request_tokens(system_prompt, conversation);
    // A size equal to the limit still fits.
    if (original <= limit) return std::nullopt;
    const std::size_t cut = cut_index(conversation);
    // A cut of 0 means there is nothing older to give up. The conversation stays as it is, yet a
    // record is still returned, with equal token counts and 0 turns.
    if (cut > 0) {
        // Must be built before the erase, as it reads the messages about to be removed.
        ConversationMessage summary = summary_of(conversation, cut);
        conversation.erase(conversation.begin(), conversation.begin() + static_cast<std::ptrdiff_t>(cut));
        conversation.insert(conversation.begin(), std::move(summary));
    }
    return ContextCompressed{.original_tokens = original,
                             .compressed_tokens = estimate_request_tokens(system_prompt, conversation),
                             .turns_summarized = cut};
}

}  // namespace plumewise::agents::runtime::machine
