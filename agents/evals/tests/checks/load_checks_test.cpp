/*
 * Checks how a TOML file of checks and judges is turned into definitions, and the exact message
 * when that fails. Most tests are tables: each row's text is written to a scratch file, loaded,
 * and compared with either the expected definitions or the expected error. Tables for checks
 * tolerate unknown keys, whereas judges and their defaults reject them. The last tests cover
 * loading the checks alone and files that cannot be read.
 */
#include "plumewise/agents/evals/checks/load_checks.hpp"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::checks {
namespace {

using Outcome = std::variant<ChecksFile, std::string>;

// Gives the definitions or the error text as one value, so a table can hold both sorts of row. The
// scratch directory goes away on return, after the file has been read. Other exceptions are not
// caught and fail the test.
Outcome load(const std::string& text) {
    testing::ScratchDir dir;
    try {
        return load_checks_file(dir.write("checks.toml", text));
    } catch (const ChecksLoadError& error) {
        return std::string(error.what());
    }
}

// The prefix shared by parse failures, so that a row spells out just its own problem and position.
std::string parse_error(const std::string& problem) { return "EVAL_CHECKS_INVALID: Failed to parse checks TOML: " + problem; }

// Wraps each kind in a definition and keeps the order given; judges and defaults stay at their
// initial values.
ChecksFile checks(std::vector<CheckDefinition::Kind> kinds) {
    ChecksFile file;
    for (auto& kind : kinds) file.check.push_back({std::move(kind)});
    return file;
}

ChecksFile judges(std::vector<JudgeDefinition> judges, std::optional<JudgeDefaults> defaults = std::nullopt) {
    return {.check = {}, .judge = std::move(judges), .judge_defaults = std::move(defaults)};
}

// The alternative held by `expected` decides what the row tests: a string means that loading must
// fail with that text, a ChecksFile that it must succeed with that content.
struct Row {
    std::string text;
    Outcome expected;
};

// The assertions on the alternative guard the `std::get` calls that follow. When one fails it
// leaves this helper, so the later rows of that table are not run.
void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        const Outcome got = load(row.text);
        if (const auto* error = std::get_if<std::string>(&row.expected)) {
            ASSERT_TRUE(std::holds_alternative<std::string>(got)) << row.text;
            EXPECT_EQ(std::get<std::string>(got), *error) << row.text;
        } else {
            // The loader's message is streamed just when the assertion fails, and in that case the
            // variant does hold a string.
            ASSERT_TRUE(std::holds_alternative<ChecksFile>(got)) << row.text << "\n" << std::get<std::string>(got);
            EXPECT_TRUE(std::get<ChecksFile>(got) == std::get<ChecksFile>(row.expected)) << row.text;
        }
    }
}

TEST(ChecksFile, ReadsChecksOfEveryKindAndIgnoresWhatIsNotTheirs) {
    // The end of the message for an unknown check name; the names are listed in a fixed order.
    const std::string kinds =
        "expected one of `trigger_expectation`, `command_contains`, `skill_invoked`, `file_exists`, "
        "`max_tool_calls`, `max_command_count`";
    // Errors about a value point at its first character: in `limit = -1` that is column 9. Missing
    // fields point at the table's header instead. Both `max_command_count` and `max_tool_calls`
    // give MaxToolCalls, but names are case-sensitive. Keys that a kind does not use are ignored,
    // so the misspelt `requird = false` leaves the default in place. Types are not converted: 2.5
    // is no integer and 'false' is no boolean. Two identical checks are both kept.
    expect_rows({
        {"", ChecksFile{}},
        {"# only a comment\n", ChecksFile{}},
        {"title = 'x'\n[other]\nname = 1\n[[more]]\n", ChecksFile{}},
        {"[[check]]\nname = 'max_command_count'\nlimit = 3\n", checks({MaxToolCalls{.limit = 3}})},
        {"[[check]]\nname = 'max_tool_calls'\nlimit = 3\n", checks({MaxToolCalls{.limit = 3}})},
        {"[[check]]\nname = 'Max_tool_calls'\nlimit = 3\n",
         parse_error("TOML parse error at line 2, column 8: unknown variant `Max_tool_calls`, " + kinds)},
        {"[[check]]\npattern = 'x'\nexpected = true\n",
         parse_error("TOML parse error at line 1, column 1: missing field `name`")},
        {"[[check]]\nname = 'file_exists'\npath = 'out.txt'\nlimit = 2\npattern = 'x'\n",
         checks({FileExists{.path = "out.txt"}})},
        {"[[check]]\nname = 'command_contains'\npattern = 'ls'\nrequird = false\n",
         checks({CommandContains{.pattern = "ls"}})},
        {"[[check]]\nname = 'skill_invoked'\n", checks({SkillInvoked{}})},
        {"[[check]]\nname = 'skill_invoked'\nskill = 's'\npath = 'SKILL.md'\nexpected = false\nrequired = false\n"
         "cases = []\n",
         checks({SkillInvoked{.skill = "s", .path = "SKILL.md", .expected = false, .required = false, .cases = {{}}}})},
        {"[[check]]\nname = 'trigger_expectation'\npattern = 'p'\nexpected = false\ncases = ['a', 'b']\n",
         checks({TriggerExpectation{.pattern = "p", .expected = false, .cases = {{"a", "b"}}}})},
        {"[[check]]\nname = 'trigger_expectation'\npattern = 'p'\n",
         parse_error("TOML parse error at line 1, column 1: missing field `expected`")},
        {"[[check]]\nname = 'command_contains'\n", parse_error("TOML parse error at line 1, column 1: missing field `pattern`")},
        {"[[check]]\nname = 'max_tool_calls'\nlimit = -1\n",
         parse_error("TOML parse error at line 3, column 9: invalid value: integer `-1`, expected an integer from 0 to "
                     "18446744073709551615")},
        {"[[check]]\nname = 'max_tool_calls'\nlimit = 2.5\n",
         parse_error("TOML parse error at line 3, column 9: invalid type: float `2.5`, expected an integer "
                     "from 0 to 18446744073709551615")},
        {"[[check]]\nname = 'file_exists'\npath = 'x'\nrequired = 'false'\n",
         parse_error("TOML parse error at line 4, column 12: invalid type: string \"false\", expected a boolean")},
        {"[[check]]\nname = 'file_exists'\npath = 'a'\n[[check]]\nname = 'file_exists'\npath = 'a'\n",
         checks({FileExists{.path = "a"}, FileExists{.path = "a"}})},
    });
}

TEST(ChecksFile, ReadsJudgesStrictly) {
    // A bool criterion keeps the scale it was given, although its kind is not `scale`. Used twice
    // below to show that equal criteria are not merged.
    const CriterionDefinition bool_seven{.name = "c", .kind = CriterionKind::Bool, .scale = 7, .description = "d"};
    // An unknown key is reported at the key itself, column 1, with the keys allowed in that table;
    // `timeout` is accepted in the defaults but not in a judge. An integer is taken where a
    // fraction is expected, so `temperature = 1` gives 1.0. For `max_tokens` the limit is 32 bits,
    // and 4294967296 is one too many. Loading does not weigh fields against each other: `prompt`
    // and `prompt_file` may both be set, and two judges may share a name.
    expect_rows({
        {"[judge_defaults]\nmin_score = 0.5\n",
         parse_error("TOML parse error at line 2, column 1: unknown field `min_score`, expected one of `model`, "
                     "`base_url`, `api_key_env`, `temperature`, `top_p`, `max_tokens`, `max_var_bytes`, "
                     "`max_retries`, `timeout`")},
        {"[[judge]]\nname = 'j'\ntimeout = 5\n",
         parse_error("TOML parse error at line 3, column 1: unknown field `timeout`, expected one of `name`, `cases`, "
                     "`prompt`, `prompt_file`, `system_prompt`, `system_prompt_file`, `retry_prompt`, "
                     "`retry_prompt_file`, `model`, `base_url`, `api_key_env`, `temperature`, `top_p`, `max_tokens`, "
                     "`min_score`, `criterion`")},
        {"[judge_defaults]\ntemperature = 1\ntimeout = 0\n",
         judges({}, JudgeDefaults{.settings = {.temperature = 1.0}, .timeout = 0})},
        {"[judge_defaults]\nmax_tokens = 4294967296\n",
         parse_error("TOML parse error at line 2, column 14: invalid value: integer `4294967296`, expected an integer "
                     "from 0 to 4294967295")},
        {"[[judge]]\nprompt = 'p'\n", parse_error("TOML parse error at line 1, column 1: missing field `name`")},
        {"[[judge]]\nname = 'j'\nprompt = 'p'\nprompt_file = 'f'\nmin_score = 1\n",
         judges({{.name = "j", .prompt = "p", .prompt_file = "f", .min_score = 1.0}})},
        {"[[judge]]\nname = 'j'\n[[judge.criterion]]\nname = 'c'\nkind = 'rating'\ndescription = 'd'\n",
         parse_error("TOML parse error at line 5, column 8: unknown variant `rating`, expected one of `scale`, `bool`")},
        {"[[judge]]\nname = 'j'\n[[judge.criterion]]\nname = 'c'\nkind = 'scale'\n",
         parse_error("TOML parse error at line 3, column 1: missing field `description`")},
        {"[[judge]]\nname = 'j'\n[[judge.criterion]]\nname = 'c'\nkind = 'bool'\nscale = 7\ndescription = 'd'\n"
         "[[judge.criterion]]\nname = 'c'\nkind = 'bool'\nscale = 7\ndescription = 'd'\n[[judge]]\nname = 'j'\n",
         judges({{.name = "j", .criterion = {bool_seven, bool_seven}}, {.name = "j"}})},
        {"[[judge]]\nname = 'j'\ncriterion = 'c'\n",
         parse_error("TOML parse error at line 3, column 13: invalid type: string \"c\", expected a sequence")},
    });
}

TEST(ChecksFile, ChecksOnlyStillReadTheWholeFile) {
    testing::ScratchDir dir;
    const auto path = dir.write("checks.toml", "[[check]]\nname = 'skill_invoked'\n[[judge]]\nname = 'j'\ntimeout = 5\n");
    try {
        load_checks(path);
        // Without this the test would pass silently if nothing were thrown.
        ADD_FAILURE() << "loaded a judge with an unknown key";
    } catch (const ChecksLoadError& error) {
        EXPECT_EQ(error.kind(), ChecksLoadError::Kind::Parse);
        EXPECT_TRUE(std::string(error.what()).starts_with(parse_error("TOML parse error at line 5, column 1: unknown field `timeout`")))
            << error.what();
    }
    const auto good = dir.write("good.toml", "[[check]]\nname = 'skill_invoked'\n[[judge]]\nname = 'j'\n");
    // With a valid judge the same call succeeds and returns the check without the judge.
    EXPECT_EQ(load_checks(good), std::vector<CheckDefinition>{{SkillInvoked{}}});
}

TEST(ChecksFile, SaysWhyTheFileCouldNotBeRead) {
    testing::ScratchDir dir;
    // "loaded" stands for a load that did not throw; it can never equal an expected message, so
    // such a load fails the comparison. The kind is checked here for each of the three files.
    const auto read_error = [](const std::filesystem::path& path) {
        try {
            load_checks_file(path);
        } catch (const ChecksLoadError& error) {
            EXPECT_EQ(error.kind(), ChecksLoadError::Kind::Read);
            return std::string(error.what());
        }
        return std::string("loaded");
    };
    const std::string prefix = "EVAL_CHECKS_INVALID: Failed to read checks file: ";
    EXPECT_EQ(read_error(dir.path() / "none.toml"), prefix + "No such file or directory");
    EXPECT_EQ(read_error(dir.path()), prefix + "Is a directory");
    // The byte 0xc3 opens a two-byte sequence, but 0x28 is not a continuation byte. It sits in a
    // TOML comment and still counts as a read error, because the encoding is checked for the whole
    // file.
    EXPECT_EQ(read_error(dir.write("bad.toml", "# \xc3\x28\n")), prefix + "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace plumewise::agents::evals::checks
