/*
 * Covers how a conversation is shortened when its estimated size passes a limit. Tokens are
 * estimated from word counts, the limit is the budget less two reserves, and compress_context
 * replaces the older messages by one assistant message with a line for each folded item. The last
 * two tests run the same steps through VessoyMachine, where compression comes just before a model
 * request. Sizes are estimates, so a folded conversation can even count as larger than before.
 */
#include "plumewise/agents/runtime/machine/context_compression.hpp"

#include <gtest/gtest.h>

#include "machine_trace.hpp"

namespace plumewise::agents::runtime::machine {
namespace {

ConversationMessage user(std::string content) { return {.content = std::move(content), .role = Role::User}; }
// Without calls the field stays empty, so a plain answer compares equal to the summary messages
// that compression creates.
ConversationMessage assistant(std::string content, std::optional<std::vector<ToolCall>> calls = std::nullopt) {
    return {.content = std::move(content), .tool_calls = std::move(calls), .role = Role::Assistant};
}
ConversationMessage tool(std::vector<ToolResultRecord> results) { return {.tool_results = std::move(results), .role = Role::Tool}; }

TEST(ContextCompression, EstimatesFromWordCounts) {
    // The expected values fit words times 4/3, rounded down: 8 words give 10, 3 give 4 and 2 give
    // 2.
    EXPECT_EQ(estimate_text_tokens("one two three four five six seven eight"), 10U);
    EXPECT_EQ(estimate_text_tokens("a b c"), 4U);
    EXPECT_EQ(estimate_text_tokens(""), 0U);
    // The literals are split because b and c are hexadecimal digits and would otherwise be read as
    // part of the escape before them.
    EXPECT_EQ(estimate_text_tokens("  a\xC2\xA0" "b\xE3\x80\x80" "c\n"), 4U) << "no-break and ideographic spaces separate words";
    EXPECT_EQ(estimate_text_tokens("\xFF \xFE"), 2U) << "malformed bytes count as word characters";
    // An empty message still costs 4, the fixed share added for each message.
    EXPECT_EQ(estimate_request_tokens("", {user("")}), 4U);
    const Conversation round = {assistant("a b", std::vector<ToolCall>{{"id", "read_file", "{\"p\": 1}"}}),
                                tool({{"id", "x y z", false}})};
    // The system text gives 1. The assistant message gives 2 for "a b", 1 for the tool name, 2 for
    // the arguments and 4 fixed; the tool message gives 4 for "x y z" and 4 fixed. Call ids are
    // not counted.
    EXPECT_EQ(estimate_request_tokens("s", round), 1U + (2 + 1 + 2 + 4) + (4 + 4));
}

TEST(ContextCompression, LimitLeavesReserveAndMargin) {
    EXPECT_EQ(compression_limit(12000, 1000, 2000), 9000U);
    EXPECT_EQ(compression_limit(3001, 1000, 2000), 1U);
    // A budget below the sum of the other two values gives 0; a plain unsigned subtraction would
    // wrap to a huge limit and switch compression off.
    EXPECT_EQ(compression_limit(2999, 1000, 2000), 0U);
    EXPECT_EQ(compression_limit(500, 1000, 2000), 0U);
}

TEST(ContextCompression, CutsAtACharacterBoundary) {
    EXPECT_EQ(truncate_utf8("hello", 3), "hel");
    // Byte 2 lies inside the two-byte character, so the cut moves back to byte 1. With 3 bytes the
    // character fits and stays.
    EXPECT_EQ(truncate_utf8("h\xC3\xA9llo", 2), "h");
    EXPECT_EQ(truncate_utf8("h\xC3\xA9llo", 3), "h\xC3\xA9");
    EXPECT_EQ(truncate_utf8("hi", 80), "hi");
}

TEST(ContextCompression, RunsOnlyOverTheLimit) {
    Conversation conversation = {user("a b c"), assistant("d"), user("e")};
    // The messages count 8, 5 and 5, so the estimate is 18. A limit of 18 leaves them alone and 17
    // folds the two before the last user message.
    const std::uint64_t estimate = estimate_request_tokens("", conversation);
    EXPECT_FALSE(compress_context("", conversation, estimate));
    EXPECT_EQ(conversation.size(), 3U);
    const std::optional<ContextCompressed> compressed = compress_context("", conversation, estimate - 1);
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->turns_summarized, 2U);
    EXPECT_EQ(compressed->original_tokens, estimate);
    EXPECT_EQ(compressed->compressed_tokens, estimate_request_tokens("", conversation));
}

TEST(ContextCompression, FoldsTheMessagesBeforeTheCut) {
    const std::string hundred(100, 'x');
    // The two-byte character takes bytes 80 and 81, so a cut after 80 bytes would split it and
    // only the 79 letters remain.
    const std::string straddling = std::string(79, 'y') + "\xC3\xA9" + "tail";
    const std::vector<ToolCall> two_calls = {{"1", "read_file", std::string(70, 'a')}, {"2", "git", "{}"}};
    struct Case {
        std::string name;
        Conversation conversation;
        std::uint64_t turns;
        std::string summary;  ///< empty: nothing folded
    };
    // The cut lies before the last user message, or before the latest tool round if that comes
    // earlier, so calls and their results stay together. Message texts keep 80 bytes; call
    // arguments and tool results keep 60. Turns count folded messages, not summary lines: one
    // message with two calls is one turn but gives two lines.
    const std::vector<Case> cases = {
        {"a long line keeps 80 bytes", {user(hundred), user("now")}, 1, "[Summary of 1 turns]\n[User]: " + hundred.substr(0, 80)},
        {"a character straddling byte 80 is dropped whole",
         {assistant(straddling), user("now")},
         1,
         "[Summary of 1 turns]\n[Assistant]: " + std::string(79, 'y')},
        {"empty content with two calls gives two lines",
         {assistant("", two_calls), user("now")},
         1,
         "[Summary of 1 turns]\n[Tool call: read_file(" + std::string(60, 'a') + ")]\n[Tool call: git({})]"},
        {"a tool round before the task is kept with it",
         {user("old"), assistant("", two_calls), tool({{"1", std::string(70, 'r'), false}, {"2", "ok", true}}), user("now")},
         1,
         "[Summary of 1 turns]\n[User]: old"},
        {"an older tool round folds with its results when a later one is kept",
         {assistant("", two_calls), tool({{"1", std::string(70, 'r'), false}}), user("now"), assistant("", two_calls),
          tool({{"1", "r", false}})},
         2,
         "[Summary of 2 turns]\n[Tool call: read_file(" + std::string(60, 'a') + ")]\n[Tool call: git({})]\n[Tool result: " +
             std::string(60, 'r') + "]"},
        {"tool rounds after the last task are never folded",
         {user("now"), assistant("", two_calls), tool({{"1", "r", false}, {"2", "r", false}})},
         0,
         ""},
    };
    for (const Case& c : cases) {
        Conversation conversation = c.conversation;
        // A limit of 0 puts every case over the limit, so only the place of the cut decides what
        // is folded.
        const std::optional<ContextCompressed> compressed = compress_context("", conversation, 0);
        ASSERT_TRUE(compressed) << c.name;
        EXPECT_EQ(compressed->turns_summarized, c.turns) << c.name;
        // With nothing to fold, a report still comes back, with equal token counts and the
        // conversation untouched.
        if (c.summary.empty()) {
            EXPECT_EQ(conversation, c.conversation) << c.name;
            EXPECT_EQ(compressed->compressed_tokens, compressed->original_tokens) << c.name;
            continue;
        }
        // The folded messages go and one summary comes in: five messages with two folded leave
        // four.
        ASSERT_EQ(conversation.size(), c.conversation.size() - c.turns + 1) << c.name;
        EXPECT_EQ(conversation.front(), assistant(c.summary)) << c.name;
        EXPECT_EQ(conversation.back(), c.conversation.back()) << c.name;
    }
}

MachineConfig tight_budget(std::uint64_t budget) {
    return MachineConfig{.model = "m", .budget_tokens = budget, .max_iterations = 3};
}

TEST(ContextCompression, NewSessionOverTheLimitStillSendsItsRequest) {
    VessoyMachine machine(tight_budget(2999), {user("hello there")});
    // Two words and the fixed 4 give 6. The only message is the current task, so nothing is folded
    // and the request goes out although it is over the limit.
    EXPECT_EQ(describe(machine.start()),
              (std::vector<std::string>{"ContextCompressed 6->6 turns 0", R"(CallModel [{"role":"user","content":"hello there"}])"}));
}

TEST(ContextCompression, ResumedSessionFoldsItsStoredMessagesAndLaterTheSummary) {
    const std::string long_answer(90, 'z');
    VessoyMachine machine(tight_budget(3000), {user("old task"), assistant(long_answer), user("new task")});
    EffectQueue queue = machine.start();
    const std::string first_summary = "[Summary of 2 turns]\n[User]: old task\n[Assistant]: " + long_answer.substr(0, 80);
    // Before: 6 + 5 + 6 = 17, as the 90 letters count as a single word. After: the summary has 9
    // words, giving 12 + 4, and the new task adds 6, which makes 22.
    ASSERT_EQ(describe(queue).front(), "ContextCompressed 17->22 turns 2");
    EXPECT_EQ(machine.conversation().front(), assistant(first_summary));

    // Cleared so that the positions below count only the effects of the next input: final text,
    // step finish, then compression.
    queue.clear();
    ASSERT_FALSE(machine.handle_input(ModelResponse{.content = "working"}, queue));
    // The old summary is folded like any other assistant message and cut to 80 bytes, so repeated
    // compression gradually loses the oldest details.
    const std::string second_summary = "[Summary of 1 turns]\n[Assistant]: " + first_summary.substr(0, 80);
    EXPECT_EQ(describe(queue).at(2), "ContextCompressed 27->33 turns 1");
    EXPECT_EQ(machine.conversation(), (Conversation{assistant(second_summary), user("new task"), assistant("working")}));
}

}  // namespace
}  // namespace plumewise::agents::runtime::machine
