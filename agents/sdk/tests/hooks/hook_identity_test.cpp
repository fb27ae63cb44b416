/*
 * Covers the steps that tie a hook to its id: looking up an agent's row, checking the id against
 * the command, recognising an own entry among settings, and building the entry's JSON. The
 * whole-word rule links them, since an entry without a name can be recognised only by a command
 * that holds the id as a word of its own. The last test covers the quoting of arguments for the
 * Windows command interpreter, which stands apart from the rest.
 */
#include "plumewise/agents/sdk/hooks/hook_identity.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/hooks/cmd_quote.hpp"
#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"

namespace plumewise::agents::sdk::hooks {
namespace {

using Kind = SessionHookError::Kind;

// An empty string stands for acceptance, so the table below can compare accepted and refused hooks
// in the same way. An exception of another type is not caught and fails the test.
std::string identity_refusal_of(const HookCommand& hook) {
    try {
        hook_id_for_agent(hook);
    } catch (const SessionHookError& error) {
        return error.what();
    }
    return "";
}

TEST(SessionHookTable, RowsAndKeys) {
    EXPECT_EQ(std::vector<std::string_view>(session_hook_agent_keys().begin(), session_hook_agent_keys().end()),
              (std::vector<std::string_view>{"claude", "gemini", "codex", "cursor", "pi"}));
    // The lookup is case-sensitive, and an unknown key gives a null pointer here but an exception
    // from session_hook_row_or_error.
    EXPECT_EQ(find_session_hook_row("Claude"), nullptr);
    EXPECT_EQ(session_hook_row_or_error("cursor").event, "sessionStart");
    try {
        session_hook_row_or_error("qwen");
        ADD_FAILURE() << "qwen has a hook row";
    } catch (const SessionHookError& error) {
        EXPECT_EQ(error.kind(), Kind::UnsupportedAgent);
        EXPECT_STREQ(error.what(), "agent qwen has no supported session-start hook");
    }
}

TEST(HookIdentity, IdsMustBeAsciiWordsHeldWholeByTheCommand) {
    // If an argument list is given, it has to hold the id too, as an element of its own after the
    // program. The list with "--hook=team_A9" is refused because no element equals the id, and
    // {"team-a", "--x"} because the id is only the program.
    const std::vector<std::pair<HookCommand, std::string>> cases{
        {{"team-a", "pw managed apply --hook team-a", std::nullopt}, ""},
        {{"team_A9", "pw --hook=team_A9 --x", std::vector<std::string>{"pw", "--hook=team_A9"}},
         "hook command pw --hook=team_A9 --x does not contain the hook id team_A9 as a whole word"},
        {{"team-a", "pw --hook team-a", std::vector<std::string>{"pw", "--hook", "team-a"}}, ""},
        {{"team-a", "team-a --x", std::vector<std::string>{"team-a", "--x"}},
         "hook command team-a --x does not contain the hook id team-a as a whole word"},
        {{"team-a", "pw --hook team-ab", std::nullopt},
         "hook command pw --hook team-ab does not contain the hook id team-a as a whole word"},
        {{"team-a", "pw --hook my-team-a", std::nullopt},
         "hook command pw --hook my-team-a does not contain the hook id team-a as a whole word"},
        {{"team.a", "pw --hook team.a", std::nullopt},
         "invalid hook id team.a: use ASCII letters, digits, '-' and '_' only"},
        {{"", "pw", std::nullopt}, "invalid hook id : use ASCII letters, digits, '-' and '_' only"},
        {{"tëam", "pw tëam", std::nullopt}, "invalid hook id tëam: use ASCII letters, digits, '-' and '_' only"},
    };
    for (const auto& [hook, message] : cases) EXPECT_EQ(identity_refusal_of(hook), message) << hook.command;
}

TEST(HookIdentity, WholeWordsSkipPartialOccurrences) {
    EXPECT_TRUE(contains_whole_word("x team-ab team-a", "team-a")) << "found past a partial occurrence";
    EXPECT_TRUE(contains_whole_word("\"team-a\"", "team-a"));
    // An underscore can be part of an id, so "team-a_" is another word.
    EXPECT_FALSE(contains_whole_word("team-a_", "team-a"));
    EXPECT_FALSE(contains_whole_word("anything", ""));
}

TEST(HookIdentity, OwnEntriesByNameOrByCommandWord) {
    // Each entry matches under one identity rule and not under the other: by_name has a command
    // without the id, and by_command has no name.
    const PlainJson by_command = {{"type", "command"}, {"command", "pw --hook team-a"}};
    const PlainJson by_name = {{"command", "something else"}, {"name", "team-a"}};
    EXPECT_TRUE(is_ours(by_command, HookIdentity::ByCommandWord, "team-a"));
    EXPECT_FALSE(is_ours(by_command, HookIdentity::ByName, "team-a"));
    EXPECT_TRUE(is_ours(by_name, HookIdentity::ByName, "team-a"));
    EXPECT_FALSE(is_ours(by_name, HookIdentity::ByCommandWord, "team-a"));
    EXPECT_FALSE(is_ours(by_command, HookIdentity::NotApplicable, "team-a"));
    // Malformed entries are simply not ours: an array has no command field, and the number 7 is
    // not taken for the text "7".
    EXPECT_FALSE(is_ours(PlainJson::array({"team-a"}), HookIdentity::ByCommandWord, "team-a"));
    EXPECT_FALSE(is_ours(PlainJson{{"command", 7}}, HookIdentity::ByCommandWord, "7"));
}

TEST(HookIdentity, HookObjectsOfEachRow) {
    const HookCommand hook{"team-a", "pw --hook team-a", std::nullopt};
    // The comparison is on dumped text, so the key order counts, with matcher before hooks and
    // type before command.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"claude", R"({"matcher":"","hooks":[{"type":"command","command":"pw --hook team-a"}]})"},
        {"gemini", R"({"matcher":"*","hooks":[{"type":"command","command":"pw --hook team-a","name":"team-a"}]})"},
        {"codex", R"({"matcher":"startup|resume","hooks":[{"type":"command","command":"pw --hook team-a","timeout":10}]})"},
    };
    for (const auto& [key, text] : cases)
        EXPECT_EQ(grouped_hook_entry_json(session_hook_row_or_error(key), hook).dump(), text) << key;
    EXPECT_EQ(hook_command_json(session_hook_row_or_error("cursor"), hook).dump(),
              R"({"command":"pw --hook team-a","timeout":10})");
}

TEST(CmdQuote, QuotesWhatTheCommandInterpreterWouldSplitOrExpand) {
    // Quotes are added only where needed. An empty argument needs them, or it would vanish from
    // the line, and a quote inside is doubled: say "hi" becomes "say ""hi""".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "\"\""},
        {"plain", "plain"},
        {"C:\\Program\\pw.exe", "C:\\Program\\pw.exe"},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"a\u00a0b", "\"a\u00a0b\""},  // no-break space is white space too
        {"a\u3000b", "\"a\u3000b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"trailing\\", "trailing\\"},
        {"trailing \\\\", "\"trailing \\\\\""},
        {"\xff", "\xff"},
    };
    for (const auto& [argument, quoted] : cases) EXPECT_EQ(quote_cmd_argument(argument), quoted) << argument;
    for (const char special : std::string_view("\"&|<>^()%!,;=")) {
        const std::string argument = std::string("a") + special + "b";
        // Of these characters only the quote itself changes: a"b becomes "a""b", while a&b becomes
        // "a&b".
        const std::string inner = special == '"' ? "a\"\"b" : argument;
        EXPECT_EQ(quote_cmd_argument(argument), "\"" + inner + "\"") << special;
    }
}

}  // namespace
}  // namespace plumewise::agents::sdk::hooks
