/*
 * Drives parse_command_line with whole command lines and compares each outcome, flattened to one
 * string, with the expected text. words() splits a line into arguments, ToolFixture supplies the
 * definition, registry and globals, and describe() turns whichever outcome comes back into text
 * through the display() overloads. The tables pin down the grammar, the error codes and the hints,
 * so a change in wording or value formatting shows up as a failed row. The last test builds its
 * own definition, because it adds a command to the registry.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "parser_fixture.hpp"
#include "plumewise/framework/parser/parse_command_line.hpp"

namespace plumewise::framework::parser {
namespace {

// Puts the program name first, as in argv, then splits at whitespace with no quoting. An empty
// line gives just {"tool"}, and a value that contains a space cannot be written in a table.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> args{"tool"};
    std::istringstream in(line);
    for (std::string word; in >> word;) args.push_back(word);
    return args;
}

std::string display(const spec::ArgValue& value) {
    if (!value.is(spec::ArgValue::Kind::List)) return spec::to_text(value);
    std::string text;
    for (const spec::ArgValue& item : value.items()) text += (text.empty() ? "" : ",") + display(item);
    return "[" + text + "]";
}

// Every pair starts with a space, so no values gives an empty string and "skill/remove |" needs no
// special case. The tables expect the pairs ordered by name, whatever order was typed.
std::string display(const spec::ValidatedArgs& values) {
    std::string text;
    for (const auto& [name, value] : values) text += " " + name + "=" + display(value);
    return text;
}

// One line per outcome: the commands whose help is asked for (long or short), the version text,
// the printed error and its detail, or the path with the command's and the global values.
std::string describe(const ParseOutcome& outcome) {
    if (auto* help = std::get_if<ParseOutcome::Help>(&outcome.value)) {
        std::string names;
        // The chain runs from the root to the command concerned, hence "help tool skill add". It
        // holds pointers to parser commands, so the definition that was parsed against must still
        // be alive here.
        for (const ParserCommand* command : help->chain) names += " " + command->name;
        return (help->long_help ? "long help" : "help") + names;
    }
    if (auto* version = std::get_if<ParseOutcome::Version>(&outcome.value)) return "version " + version->text;
    if (auto* failed = std::get_if<ParseOutcome::Failed>(&outcome.value)) {
        const command::FrameworkError& error = failed->error;
        // A dash stands for an absent hint or detail.
        return "error[" + error.code + "] " + error.message + " | " + error.hint.value_or("-") + " | " +
               error.detail.value_or("-");
    }
    // Matched is what remains; std::get throws std::bad_variant_access if the variant holds
    // anything else, so a new kind of outcome needs its own branch above.
    const auto& match = std::get<ParseOutcome::Matched>(outcome.value);
    return command::command_path_key(match.path) + display(match.command_args) + " |" + display(match.global_args);
}

struct Case {
    std::string line;
    std::string expected;
};

// Runs a table against one fixture. EXPECT_EQ lets the remaining rows run after a mismatch, and
// the streamed line tells which row it was.
void expect_outcomes(const std::vector<Case>& cases, bool suggestions) {
    fixtures::ToolFixture tool;
    for (const Case& c : cases) {
        auto outcome = parse_command_line(tool.definition, tool.registry, words(c.line), tool.globals, suggestions);
        EXPECT_EQ(describe(outcome), c.expected) << "tool " << c.line;
    }
}

// When the path is blamed, the code depends on the words before the first option. None or one
// gives E001; two or more give E012, with those words joined in the message and the first alone as
// detail: "skill ad x --force" reports 'skill ad x' and skill. Once a command is found, an unknown
// argument is E002, a missing required one E003 and an unreadable value E004.
TEST(ParseCommandLine, MapsParserFailuresToFrameworkErrors) {
    // The group "empty" has no commands, so it is absent from the parser and reads as an unknown
    // word. For "--limt=3" the detail stops before the equals sign. After --limit, "-5" counts as
    // an option and not as the value, which is why the hint asks for --limit=-5.
    expect_outcomes(
        {
            {"skil", "error[E001] unrecognized subcommand 'skil' | Did you mean 'skill'? | skil"},
            {"skill ad", "error[E012] nested command path 'skill ad' not found | Did you mean 'add'? | skill"},
            {"skill ad x --force", "error[E012] nested command path 'skill ad x' not found | Did you mean 'add'? | skill"},
            {"--verbose skil", "error[E001] unrecognized subcommand '--verbose' | Did you mean 'skill'? | --verbose"},
            {"empty", "error[E001] unrecognized subcommand 'empty' | Use --help to see available commands | empty"},
            {"hepl", "error[E001] unrecognized subcommand 'hepl' | Did you mean 'help'? | hepl"},
            {"repo lis", "error[E012] nested command path 'repo lis' not found | Did you mean 'list'? | repo"},
            {"skill --verbose", "error[E001] unrecognized subcommand 'skill' | Use --help to see available commands | skill"},
            {"skill list --limt 3", "error[E002] unknown argument | Did you mean '--limit'? | --limt"},
            {"skill list --limt=3", "error[E002] unknown argument | Did you mean '--limit'? | --limt"},
            {"skill list --verbos", "error[E002] unknown argument | Did you mean '--verbose'? | --verbos"},
            {"skill list --zzz", "error[E002] unknown argument | Use --help to see available arguments | --zzz"},
            {"skill list -x", "error[E002] unknown argument | Use --help to see available arguments | -x"},
            {"skill add a b", "error[E002] unknown argument | Use --help to see available arguments | b"},
            {"repo list extra", "error[E002] unknown argument | Use --help to see available arguments | extra"},
            {"skill add", "error[E003] missing required argument <source> | Use --help to see required arguments | -"},
            {"run", "error[E003] missing required argument --name <name> | Use --help to see required arguments | -"},
            // A missing value, an option given twice, a value given to a flag: named by the leading words;
            // an option of one value given twice says so in its hint.
            {"skill list --limit", "error[E012] nested command path 'skill list' not found | Use --help to see available commands | skill"},
            {"skill list --limit --verbose", "error[E012] nested command path 'skill list' not found | Use --help to see available commands | skill"},
            {"skill list --limit -h", "error[E012] nested command path 'skill list' not found | Use --help to see available commands | skill"},
            // A missing value followed by a word that is no option here: that word, and how to give it.
            {"skill list --limit -5", "error[E002] unknown argument '-5' | write --limit=-5 to give '-5' as the value of --limit | -5"},
            {"skill list -l --zzz=1", "error[E002] unknown argument '--zzz=1' | write --limit=--zzz=1 to give '--zzz=1' as the value of --limit | --zzz=1"},
            {"skill list -l 3 --limit 4", "error[E012] nested command path 'skill list' not found | --limit may be given once | skill"},
            {"skill list --format json --format=yaml", "error[E012] nested command path 'skill list' not found | --format may be given once | skill"},
            {"skill add src -f -f", "error[E012] nested command path 'skill add src' not found | Use --help to see available commands | skill"},
            {"skill add --force=yes src", "error[E012] nested command path 'skill add' not found | Use --help to see available commands | skill"},
            {"--skills-dir", "error[E001] unrecognized subcommand '--skills-dir' | Use --help to see available commands | --skills-dir"},
            {"help skil", "error[E012] nested command path 'help skil' not found | Did you mean 'skill'? | help"},
            // Values that do not read as their type fail while the values are collected.
            {"skill list --limit 5.0", "error[E004] invalid value '5.0' for 'limit'; expected integer | Provide a valid integer value for --limit | 5.0"},
            {"skill list --format JSON", "error[E004] invalid value 'JSON' for 'format'; expected one of: json, yaml | Allowed values: json, yaml | JSON"},
            {"run -n x -i 1 -i zz", "error[E004] invalid value 'zz' for 'id'; expected integer | Provide a valid integer value for --id | zz"},
        },
        true);
}

// Codes and messages stay the same with suggestions off; the hint becomes the general one, and a
// mistyped option also loses its detail.
TEST(ParseCommandLine, HintsWithoutSuggestions) {
    expect_outcomes(
        {
            {"skil", "error[E001] unrecognized subcommand 'skil' | Use --help to see available commands | skil"},
            {"skill ad", "error[E012] nested command path 'skill ad' not found | Use --help to see available commands | skill"},
            {"skill list --limt 3", "error[E002] unknown argument | Use --help to see available arguments | -"},
        },
        false);
}

// Repeated flags are counted, so "-dd -d" gives 3, and in "-dn x" the last letter of the cluster
// takes the value. After "--", words that begin with a dash are plain values.
TEST(ParseCommandLine, MatchesTheGrammar) {
    // A global value that cannot be read does not fail the command: with "--jobs many" the match
    // still comes back, but without global values, not even the valid --skills-dir. The built-in
    // version subcommand still matches with extra words, an unknown option or --help after it.
    expect_outcomes(
        {
            {"skill list", "skill/list limit=10 |"},
            {"skill list --limit 5 --format json", "skill/list format=json limit=5 |"},
            {"skill list --limit=-5", "skill/list limit=-5 |"},
            {"skill list -l5", "skill/list limit=5 |"},
            {"skill list -l=5", "skill/list limit=5 |"},
            {"skill list -l 5", "skill/list limit=5 |"},
            {"skill list --limit=+7", "skill/list limit=7 |"},
            {"skill add ./a -f", "skill/add force=true source=./a |"},
            {"skill add -fv ./a", "skill/add force=true source=./a | verbose=true"},
            {"skill add -", "skill/add source=- |"},
            {"skill remove", "skill/remove |"},
            {"skill remove a b c", "skill/remove names=[a,b,c] |"},
            {"run -n x -dd -d a b", "run debug=3 files=[a,b] name=x |"},
            {"run -dn x", "run debug=1 name=x |"},
            {"run --name= ", "run name= |"},
            {"run -n x -t a --tag b -t=c --tag=d", "run name=x tag=[a,b,c,d] |"},
            {"run -n x -i 1 -i 2", "run id=[1,2] name=x |"},
            {"run -n x -- -a --b", "run files=[-a,--b] name=x |"},
            {"repo ls", "repo/list json=false |"},
            {"repo l --json", "repo/list json=true |"},
            {"--verbose repo list", "repo/list json=false | verbose=true"},
            {"repo -v list", "repo/list json=false | verbose=true"},
            {"repo list --skills-dir /s --jobs 4", "repo/list json=false | jobs=4 skills-dir=/s"},
            {"--jobs many repo list --skills-dir /s", "repo/list json=false |"},
            {"version", "version |"},
            {"version anything -x --help", "version |"},
        },
        true);
}

// The first request or error from the left decides: "--help --limt" answers help, while "--limt
// -V" reports the unknown argument. -h, and a bare tool or group, give the short help; --help and
// the help subcommand give the long one.
TEST(ParseCommandLine, AnswersHelpAndVersionAtEveryLevel) {
    expect_outcomes(
        {
            {"", "help tool"},
            {"skill", "help tool skill"},
            {"-h", "help tool"},
            {"help", "long help tool"},
            {"help skill list", "long help tool skill list"},
            {"skill help add", "long help tool skill add"},
            {"skill list --help", "long help tool skill list"},
            {"run -h", "help tool run"},
            {"skill add -fh", "help tool skill add"},
            {"skill list --help --limt", "long help tool skill list"},
            {"--version", "version tool 0.9.1\n"},
            {"skill --version", "version tool 0.9.1\n"},
            {"skill list -V", "version tool 0.9.1\n"},
            {"skill list --limit 5 -V", "version tool 0.9.1\n"},
            {"skill list --limt -V", "error[E002] unknown argument | Did you mean '--limit'? | --limt"},
        },
        true);
}

TEST(ParseCommandLine, VersionSubcommandYieldsToARegisteredOne) {
    fixtures::ToolFixture tool;
    // The definition inside the fixture was built before this registration, so a new one is built
    // below and used with the same, extended registry.
    tool.registry.register_command(command::CommandPath::of({"version"}),
                                   fixtures::entry_of("version", spec::CommandSpec{.summary = "Own version"}));
    auto definition = build_parser({.name = "tool", .version_text = "tool 1"}, tool.registry, tool.globals);
    auto outcome = parse_command_line(definition, tool.registry, words("version --verbose"), tool.globals, true);
    EXPECT_EQ(describe(outcome), "version | verbose=true");
    // The built-in subcommand accepts extra words, as the "version anything" row above shows; the
    // error here proves that the registered command's own arguments apply.
    outcome = parse_command_line(definition, tool.registry, words("version extra"), tool.globals, true);
    EXPECT_EQ(describe(outcome), "error[E002] unknown argument | Use --help to see available arguments | extra");
}

}  // namespace
}  // namespace plumewise::framework::parser
