/*
 * Compares help screens with their expected text by sending a command line through the real parser
 * and rendering the help request that comes out. The parser decides which command the help is for
 * and whether it is the short or the long form, so these tests cover that choice together with the
 * layout. Two tests share ToolFixture; the one in between builds its own registry and definition
 * to set the about text and the usage line.
 */
#include "plumewise/framework/help/help_text.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "../parser/parser_fixture.hpp"
#include "plumewise/framework/parser/parse_command_line.hpp"

namespace plumewise::framework::help {
namespace {

using fixtures::entry_of;

// The text that answers `tool <line>`, which the parser takes for a help request; the globals
// only matter to a matched line.
std::string help_answer(const parser::ParserDefinition& definition, const command::CommandRegistry& registry, const std::string& line) {
    // The first element stands for the program name. The line is split at white space with no
    // quoting, so an argument cannot contain a space, and an empty line means the bare program.
    std::vector<std::string> args{"tool"};
    std::istringstream in(line);
    for (std::string word; in >> word;) args.push_back(word);
    auto outcome = parser::parse_command_line(definition, registry, args, {}, true);
    // Throws std::bad_variant_access if the parser did not take the line for a help request, which
    // fails the test at once. The reference points into outcome, which therefore has to outlive
    // the rendering.
    const auto& help = std::get<parser::ParseOutcome::Help>(outcome.value);
    return render_help(definition, help.chain, help.long_help);
}

// The help screens, whole: about, usage, commands, arguments and options in one column, after-help.
TEST(HelpText, RendersGroupAndLeafScreens) {
    fixtures::ToolFixture tool;
    auto help_of = [&](const std::string& line) { return help_answer(tool.definition, tool.registry, line); };

    // The globals and the built-in flags end every options list.
    const std::string shared_options =
        "  -v, --verbose                  Say more\n"
        "      --skills-dir <skills-dir>  Skills folder\n"
        "      --jobs <jobs>              Parallel jobs\n"
        "  -h, --help                     Print help\n"
        "  -V, --version                  Print version\n";
    // With no words at all, the program answers with its top-level screen.
    EXPECT_EQ(help_of(""),
              "Usage: tool [OPTIONS] <command>\n"
              "\n"
              "Commands:\n"
              "  skill    Manage skills\n"
              "  repo     Command group\n"
              "  run      Run something\n"
              "  version  Print version information\n"
              "  help     Print this message or the help of the given subcommand(s)\n"
              "\n"
              "Options:\n" +
                  shared_options);
    EXPECT_EQ(help_of("repo"),
              "Command group\n"
              "\n"
              "Usage: tool repo [OPTIONS] <command>\n"
              "\n"
              "Commands:\n"
              "  list  List repositories [aliases: ls]\n"
              "  help  Print this message or the help of the given subcommand(s)\n"
              "\n"
              "Options:\n" +
                  shared_options);
    // The longest entry, --skills-dir <skills-dir>, sets the column: 31 characters with its indent
    // plus two spaces, so descriptions start after 33. <source> is padded to the same place
    // although it stands in another section.
    EXPECT_EQ(help_of("skill add --help"),
              "Add a skill\n"
              "\n"
              "Usage: tool skill add [OPTIONS] <source>\n"
              "\n"
              "Arguments:\n"
              "  <source>                       Where from\n"
              "\n"
              "Options:\n"
              "  -f, --force                    Overwrite\n" +
                  shared_options +
                  "\n"
                  "Syntax: skill add <source>\n"
                  "\n"
                  "Examples:\n"
                  "  tool skill add ./a\n"
                  "  tool skill add b --force\n");
    // Asks with -h, so the screen opens with the short summary; --help on the same command opens
    // with the long description, as checked further down.
    EXPECT_EQ(help_of("skill list -h"),
              "List skills\n"
              "\n"
              "Usage: tool skill list [OPTIONS]\n"
              "\n"
              "Options:\n"
              "  -l, --limit <limit>            Most to show [default: 10]\n"
              "      --format <format>          Output format [possible: json|yaml]\n" +
                  shared_options);
}

TEST(HelpText, UsesTheHeaderAboutAndUsage) {
    command::CommandRegistry registry;
    registry.register_command(command::CommandPath::of({"run"}), entry_of("run", {.summary = "Run"}));
    // The custom usage line applies to the top level alone: the command run still gets a generated
    // one.
    const parser::ParserDefinition definition = parser::build_parser(
        {.name = "tool", .version_text = "tool 1.0", .about = "Does things", .usage = "tool <what>"}, registry, {});
    EXPECT_TRUE(help_answer(definition, registry, "--help").starts_with("Does things\n\nUsage: tool <what>\n"));
    // The word "help" followed by a command leads to that command's own screen.
    EXPECT_TRUE(help_answer(definition, registry, "help run").starts_with("Run\n\nUsage: tool run [OPTIONS]\n"));
}

// The usage line names every argument form, and the long help shows the description.
TEST(HelpText, RendersUsageLinesAndLongDescriptions) {
    fixtures::ToolFixture tool;
    // An empty start is found at position 0, so the result is the first line of the help. If start
    // is missing, the whole help is returned and shows up in the failure message.
    auto first_line_after = [&](const std::string& line, const std::string& start) {
        const std::string help = help_answer(tool.definition, tool.registry, line);
        const std::size_t from = help.find(start);
        return from == std::string::npos ? help : help.substr(from, help.find('\n', from) - from);
    };
    // A required option is spelled out after [OPTIONS], and a positional that takes several values
    // is marked with dots.
    EXPECT_EQ(first_line_after("run -h", "Usage: "), "Usage: tool run [OPTIONS] --name <name> [files]...");
    // The h at the end of a cluster of short flags still asks for help, even though the required
    // <source> is missing.
    EXPECT_EQ(first_line_after("skill add -fh", "Usage: "), "Usage: tool skill add [OPTIONS] <source>");
    EXPECT_EQ(first_line_after("skill list --help", ""), "List the installed skills with their versions.");
    EXPECT_EQ(first_line_after("skill list -h", ""), "List skills");
}

}  // namespace
}  // namespace plumewise::framework::help
