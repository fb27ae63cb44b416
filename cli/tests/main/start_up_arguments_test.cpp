/*
 * Checks the decisions taken from the raw argument list before the command line is parsed: the
 * hint for moved commands, the joining of negative numbers, verbose and server detection, progress
 * display and the run mode flags. command_line() puts the program name in front, giving each
 * function the shape of a real argument list. The recurring difficulty is telling command words
 * from option values, above all the value of --skills-dir. Progress display also takes the derived
 * run mode flags, so that test runs both functions in sequence.
 */
#include "plumewise/cli/main/start_up_arguments.hpp"

#include <gtest/gtest.h>

#include "../commands/command_line.hpp"

namespace plumewise::cli::main {
namespace {

using Args = std::vector<std::string>;

Args command_line(Args words) {
    // Taking words by value lets the program name be inserted without changing the table row,
    // which is used again for messages.
    words.insert(words.begin(), "plumewise");
    return words;
}

TEST(MovedSkillCommand, RefusesTheFormerTopLevelWordsAfterGlobalOptions) {
    struct Case {
        Args words;
        std::optional<std::string> moved;  ///< the word named in the message
    };
    // Global options are skipped, with the value of --skills-dir, to find the first command word.
    // In "--skills-dir skill add x" the word skill is that value, so add is reported as moved. A
    // leading --json gives no message, the match is case-sensitive, and a --skills-dir without a
    // value or an empty line gives none either.
    const Case cases[] = {
        {{"add", "foo"}, "add"},
        {{"--global", "list"}, "list"},
        {{"-v", "--skills-dir", "x", "read"}, "read"},
        {{"--skills-dir=x", "search", "q"}, "search"},
        {{"--verbose", "remove"}, "remove"},
        {{"update"}, "update"},
        {{"--skills-dir", "skill", "add", "x", "--json"}, "add"},
        {{"--json", "add", "x"}, std::nullopt},
        {{"skill", "add", "x"}, std::nullopt},
        {{"Add"}, std::nullopt},
        {{"--skills-dir"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const std::optional<std::string> message = moved_skill_command_message(command_line(c.words));
        if (!c.moved) {
            EXPECT_EQ(message, std::nullopt);
            continue;
        }
        // The word appears twice in the message, so both commands it shows can be typed as they
        // stand.
        EXPECT_EQ(message, "Error: skill commands moved to 'plumewise skill " + *c.moved + "'; run 'plumewise skill " +
                               *c.moved + " --help' for usage");
    }
}

// Against the program's real command tree: which options take a number is read from it.
TEST(NegativeNumbers, JoinANegativeNumberToTheNumericOptionBeforeIt) {
    struct Case {
        Args words;
        Args rewritten;
    };
    // Left apart, "-3" starts with a dash and could be read as an option, so it is joined to the
    // option before it with "=". The shape of the text decides, not its range: a number too large
    // for 64 bits and the fraction -2.5 for --limit are joined as well. A match needs digits on
    // both sides of a point and a value other than zero. The option must also belong to the
    // addressed command: in "skill add search --limit -3" that command is skill add, and search is
    // merely its argument.
    const Case cases[] = {
        {{"skill", "search", "foo", "--limit", "-3"}, {"skill", "search", "foo", "--limit=-3"}},
        {{"skill", "search", "-l", "-5", "q"}, {"skill", "search", "-l=-5", "q"}},
        {{"skill", "search", "--limit", "-99999999999999999999"}, {"skill", "search", "--limit=-99999999999999999999"}},
        {{"skill", "search", "--limit", "-2.5"}, {"skill", "search", "--limit=-2.5"}},
        {{"analysis", "duplicates", "--limit", "-1"}, {"analysis", "duplicates", "--limit=-1"}},
        {{"--skills-dir", "s", "analysis", "matrix", "-l", "-2"}, {"--skills-dir", "s", "analysis", "matrix", "-l=-2"}},
        {{"analysis", "cluster", "-k", "-1", "--min-size", "-3"}, {"analysis", "cluster", "-k=-1", "--min-size=-3"}},
        {{"analysis", "matrix", "--threshold", "-0.5"}, {"analysis", "matrix", "--threshold=-0.5"}},
        {{"mcp", "serve", "--port", "-1"}, {"mcp", "serve", "--port=-1"}},
        {{"server", "serve", "--port", "-5"}, {"server", "serve", "--port=-5"}},
        {{"project", "install", "--depth", "-1"}, {"project", "install", "--depth=-1"}},
        // Not a negative number.
        {{"skill", "search", "--limit", "-0"}, {"skill", "search", "--limit", "-0"}},
        {{"skill", "search", "--limit", "-0.00"}, {"skill", "search", "--limit", "-0.00"}},
        {{"skill", "search", "--limit", "+3"}, {"skill", "search", "--limit", "+3"}},
        {{"skill", "search", "--limit", "-x"}, {"skill", "search", "--limit", "-x"}},
        {{"skill", "search", "--limit", "-"}, {"skill", "search", "--limit", "-"}},
        {{"skill", "search", "--limit", "-1."}, {"skill", "search", "--limit", "-1."}},
        {{"skill", "search", "--limit", "-.5"}, {"skill", "search", "--limit", "-.5"}},
        {{"skill", "search", "--limit", "-1e3"}, {"skill", "search", "--limit", "-1e3"}},
        {{"skill", "search", "--limit"}, {"skill", "search", "--limit"}},
        {{"analysis", "cluster", "-k", "2"}, {"analysis", "cluster", "-k", "2"}},
        // An option that takes no number, or one the addressed command does not have.
        {{"server", "serve", "--host", "-1"}, {"server", "serve", "--host", "-1"}},
        {{"skill", "search", "--repository", "-1"}, {"skill", "search", "--repository", "-1"}},
        {{"skill", "add", "search", "--limit", "-3"}, {"skill", "add", "search", "--limit", "-3"}},
        {{"skill", "list", "--limit", "-3"}, {"skill", "list", "--limit", "-3"}},
        {{"eval", "run", "analysis", "-k", "-1"}, {"eval", "run", "analysis", "-k", "-1"}},
        {{"search", "--limit", "-1", "skill", "-l", "-2"}, {"search", "--limit", "-1", "skill", "-l", "-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        Args args = command_line(c.words);
        // The list is rewritten in place, with the registry telling which options of a command
        // take a number. A joined pair becomes one element, so the list gets shorter.
        join_negative_numbers(args, testing::program_app().registry());
        EXPECT_EQ(args, command_line(c.rewritten));
    }
}

TEST(StartUpFlags, VerboseAnywhereAndMcpServeByPositionalWords) {
    // The verbose check looks at every word without regard to its role, so -v counts even where it
    // stands in the place of the --skills-dir value. Whole words are compared, which is why -vv
    // does not match.
    EXPECT_TRUE(verbose_requested(command_line({"skill", "add", "--skills-dir", "-v"})));
    EXPECT_TRUE(verbose_requested(command_line({"--verbose"})));
    EXPECT_FALSE(verbose_requested(command_line({"-vv"})));

    EXPECT_TRUE(is_mcp_serve_run(command_line({"mcp", "serve", "--transport", "stdio"})));
    // Options are passed over and the words need not be neighbours: the "x" between mcp and serve
    // does not prevent the match.
    EXPECT_TRUE(is_mcp_serve_run(command_line({"--global", "mcp", "x", "serve"})));
    // The value of --skills-dir is no command word, wherever the option stands.
    for (const Args& words : {Args{"--skills-dir", ".claude/skills", "mcp", "serve"},
                              Args{"--skills-dir=.claude/skills", "mcp", "serve"}, Args{"mcp", "--skills-dir", "x", "serve"},
                              Args{"mcp", "serve", "--skills-dir", "mcp"}}) {
        EXPECT_TRUE(is_mcp_serve_run(command_line(words))) << words.front();
    }
    // Here --skills-dir takes mcp as its value, which leaves serve as the only command word.
    EXPECT_FALSE(is_mcp_serve_run(command_line({"--skills-dir", "mcp", "serve"})));
    EXPECT_FALSE(is_mcp_serve_run(command_line({"server", "serve"})));
    EXPECT_FALSE(is_mcp_serve_run(command_line({"mcp", "install"})));
    EXPECT_FALSE(is_mcp_serve_run(command_line({})));
}

TEST(StepProgress, ShowsOnlyOnATerminalOutsideJsonModeAndServers) {
    struct Case {
        Args words;
        bool stderr_is_terminal;
        bool no_progress_variable;
        bool shown;
    };
    // The first two rows show progress, and the second has "server" as the value of --skills-dir,
    // which must not be taken for the server command. The later rows each bring in one reason to
    // stay quiet: no terminal, the no-progress variable, JSON output in either spelling, verbose
    // output, or a server run.
    const Case cases[] = {
        {{"skill", "add", "git://h/big"}, true, false, true},
        {{"--skills-dir", "server", "project", "install"}, true, false, true},
        {{"skill", "add", "git://h/big"}, false, false, false},
        {{"skill", "add", "git://h/big"}, true, true, false},
        {{"skill", "add", "git://h/big", "--json"}, true, false, false},
        {{"project", "install", "--format", "json"}, true, false, false},
        {{"project", "install", "-v"}, true, false, false},
        {{"mcp", "serve", "--enable-write"}, true, false, false},
        {{"server", "serve", "--enable-write"}, true, false, false},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> args = command_line(c.words);
        // Both forms of the input are needed: the flags carry the JSON decision, while the raw
        // words are still passed along with them.
        EXPECT_EQ(shows_step_progress(args, derive_run_mode_flags(args), c.stderr_is_terminal, c.no_progress_variable),
                  c.shown)
            << ::testing::PrintToString(c.words);
    }
}

TEST(RunModeFlags, FollowTheRawArguments) {
    struct Case {
        Args words;
        run_end::RunModeFlags flags;
    };
    // --format json and --json both set json_mode, but lifecycle_command is set only in rows with
    // the literal --json and a command such as skill add or project install. project init and
    // skill list do not get it. The format value is case-sensitive, so JSON selects nothing.
    // --check counts as a dry run just as --dry-run does, and it works without JSON output.
    const Case cases[] = {
        {{}, {}},
        {{"skill", "add", "x", "--format", "json"}, {.json_mode = true}},
        {{"skill", "add", "x", "--format=json"}, {.json_mode = true}},
        {{"skill", "add", "x", "--format", "JSON"}, {}},
        {{"skill", "add", "x", "--json"}, {.json_mode = true, .lifecycle_command = true}},
        {{"--skills-dir", "./skills", "skill", "add", "x", "--json"}, {.json_mode = true, .lifecycle_command = true}},
        {{"skill", "remove", "--json"}, {.json_mode = true, .lifecycle_command = true}},
        {{"bundle", "override", "--json"}, {.json_mode = true, .lifecycle_command = true}},
        {{"project", "init", "--json"}, {.json_mode = true}},
        {{"skill", "list", "--json"}, {.json_mode = true}},
        {{"skill", "--json"}, {.json_mode = true}},
        {{"--global", "project", "install", "--dry-run", "--json"},
         {.json_mode = true, .lifecycle_command = true, .global_scope = true, .dry_run = true}},
        {{"skill", "update", "--check"}, {.dry_run = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        // The whole struct is compared, so a flag left out of a row is checked too and must keep
        // its default value.
        EXPECT_EQ(derive_run_mode_flags(command_line(c.words)), c.flags);
    }
}

}  // namespace
}  // namespace plumewise::cli::main
