/*
 * Runs the built demo program as a separate process and compares its exit code, standard output
 * and standard error, mostly as exact text, so wording, spacing and choice of stream are all
 * pinned. The tests that need one plain run go through demo(). The two MCP server tests start the
 * program themselves: one feeds a whole session through standard input, the other keeps a server
 * in the background and talks to it over HTTP. The expected texts depend on what demo_builder()
 * registers, so a change there has to be carried over here.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework {
namespace {

// The framework's example application, built beside this test program.
std::string demo_binary() { return testing::built_program("framework_demo").string(); }

// The arguments are what a user would type after the program name. The binary's path is put in
// front as argv[0], and the top-level help repeats it in its usage line.
testing::ProgramResult demo(std::vector<std::string> args, testing::Environment env = {}) {
    args.insert(args.begin(), demo_binary());
    return testing::run_program({.argv = std::move(args), .env = std::move(env)});
}

// One row of a table-driven test. Only the arguments and the complete standard error text vary;
// the loops check exit code 1 and empty standard output for every row. A row needs at least one
// argument, because some loops label a failure with args.back() or args.front().
struct Expected {
    std::vector<std::string> args;
    std::string err;
};

// The limits are tried just outside the range of 1 to 100, with 0 and 101, and "JSON" shows that
// enumeration values are case-sensitive. With --verbose in front, the error names that first word
// while the hint still answers the mistyped "skil". An unknown word at the top level gives E001,
// one inside a group E012.
TEST(FrameworkDemo, PrintsUsageErrorsOnStandardErrorOnly) {
    const Expected cases[] = {
        {{"skil"}, "error[E001]: unrecognized subcommand 'skil'\n  hint: Did you mean 'skill'?\n"},
        {{"--verbose", "skil"}, "error[E001]: unrecognized subcommand '--verbose'\n  hint: Did you mean 'skill'?\n"},
        {{"skill", "ad"}, "error[E012]: nested command path 'skill ad' not found\n  hint: Did you mean 'add'?\n"},
        {{"skill", "list", "--limt", "3"}, "error[E002]: unknown argument\n  hint: Did you mean '--limit'?\n"},
        {{"skill", "list", "--limit", "5.0"},
         "error[E004]: invalid value '5.0' for 'limit'; expected integer\n  hint: Provide a valid integer value for --limit\n"},
        {{"skill", "list", "--limit", "0"},
         "error[E004]: value 0 for '--limit' is below minimum 1\n  hint: Provide a value >= 1 for --limit\n"},
        {{"skill", "list", "--limit", "101"},
         "error[E004]: value 101 for '--limit' is above maximum 100\n  hint: Provide a value <= 100 for --limit\n"},
        {{"skill", "list", "--format", "JSON"},
         "error[E004]: invalid value 'JSON' for 'format'; expected one of: json, yaml\n  hint: Allowed values: json, yaml\n"},
        {{"skill", "add"}, "error[E003]: missing required argument <source>\n  hint: Use --help to see required arguments\n"},
    };
    for (const Expected& c : cases) {
        auto result = demo(c.args);
        EXPECT_EQ(result.exit_code, 1) << c.args.back();
        EXPECT_EQ(result.out, "") << c.args.back();
        EXPECT_EQ(result.err, c.err) << c.args.back();
    }
}

TEST(FrameworkDemo, PrintsHelpAndVersion) {
    // A group named without a command is answered with its help on standard output and exit code
    // 0, not with a usage error.
    auto group = demo({"skill"});
    EXPECT_EQ(group.exit_code, 0);
    EXPECT_TRUE(group.out.starts_with("Manage the project's skills\n\nUsage: demo skill [OPTIONS] <command>\n")) << group.out;
    // The order list, add comes from the help_order of skill list, not from registration or the
    // alphabet.
    EXPECT_NE(group.out.find("  list    List installed skills\n  add     Add a skill to the project\n"), std::string::npos);
    EXPECT_EQ(group.err, "");

    auto list = demo({"skill", "list", "--help"});
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_NE(list.out.find("--format <format>  Output format [possible: json|yaml]\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Maximum number of skills [default: 10]\n"), std::string::npos) << list.out;

    // A version flag wins wherever it stands, even after a complete command, which then does not
    // run. The word "version" ignores whatever follows it, here "x" and "-y".
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"-V"}, {"skill", "--version"}, {"skill", "list", "-V"}, {"version", "x", "-y"}}) {
        auto version = demo(args);
        EXPECT_EQ(version.exit_code, 0) << args.back();
        EXPECT_EQ(version.out, "demo 1.2.3\n") << args.back();
        EXPECT_EQ(version.err, "");
    }
}

TEST(FrameworkDemo, PrintsTheTopLevelHelpForNoArgumentsAndHelpFlags) {
    // The usage line shows the program as it was started, path included, while the version line
    // uses the registered name. Categories listed in the builder come first, then "ops" with a
    // capital, then Other for the built-in mcp group. Environment variables are sorted by name:
    // the builder adds DEMO_NO_PROGRESS first, but DEMO_CACHE_DIR is printed above it.
    const std::string expected = std::string("Usage: ") + demo_binary() +
                                 " <command> [arguments]\n"
                                 "\n"
                                 "Skills:\n"
                                 "  skill  Manage the project's skills\n"
                                 "\n"
                                 "Sources:\n"
                                 "  repo  Manage skill repositories\n"
                                 "\n"
                                 "Ops:\n"
                                 "  cli  The demo's own tools\n"
                                 "\n"
                                 "Other:\n"
                                 "  mcp  MCP server management\n"
                                 "\n"
                                 "Options:\n"
                                 "  --help, -h      Print this help message.\n"
                                 "  --version, -V   Print version (demo 1.2.3).\n"
                                 "  --verbose, -v   Show more detail\n"
                                 "\n"
                                 "Environment Variables:\n"
                                 "  DEMO_CACHE_DIR    Folder of the download cache\n"
                                 "  DEMO_NO_PROGRESS  Hide progress indicators\n";
    // The empty list runs the binary with no arguments at all.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--help"}, {"-h"}}) {
        auto help = demo(args);
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_EQ(help.out, expected);
        EXPECT_EQ(help.err, "");
    }
}

TEST(FrameworkDemo, ReportsEveryValidationErrorOnceAndFails) {
    // Both flags declare the conflict, so one mistake gives two errors with the names swapped.
    // Empty standard output shows that the handler did not run, since it would have printed a
    // "matched" line.
    auto result = demo({"skill", "add", "./review", "--copy", "--link"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "error[E005]: --copy conflicts with --link\n  hint: Remove --copy or --link\n"
              "error[E005]: --link conflicts with --copy\n  hint: Remove --link or --copy\n");
}

TEST(FrameworkDemo, BuiltinsWithoutABodyFailClearly) {
    // The prefix tells where a message was printed. "Error: " comes from the last catch in main,
    // "error: " from a failed build_app(), and "error[E...]" is already printed when main catches
    // the UsageError.
    const Expected cases[] = {
        {{"mcp", "install"}, "Error: 'demo mcp install' is not available yet in this build\n"},
        {{"chat"}, "Error: CHAT_FEATURE_DISABLED: `chat` is not part of this build\n"},
    };
    for (const Expected& c : cases) {
        auto result = demo(c.args);
        EXPECT_EQ(result.exit_code, 1) << c.args.front();
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(FrameworkDemo, RunsTheBuiltInsOverItsOwnCommands) {
    // The plural "completions" works too, although the spec output below lists the command as
    // cli/completion.
    auto completion = demo({"cli", "completions", "fish"});
    EXPECT_EQ(completion.exit_code, 0) << completion.err;
    EXPECT_NE(completion.out.find("complete -c demo -n '__fish_use_subcommand' -a 'skill'\n"), std::string::npos);
    EXPECT_TRUE(completion.out.ends_with("\n\n"));

    // The document covers built-ins and the demo's own commands alike, and starts with a built-in
    // one.
    auto markdown = demo({"cli", "spec", "--format", "markdown"});
    EXPECT_EQ(markdown.exit_code, 0) << markdown.err;
    EXPECT_TRUE(markdown.out.starts_with("# demo 1.2.3\n\n## cli/completion\n\n")) << markdown.out;
    EXPECT_NE(markdown.out.find("## skill/add\n"), std::string::npos);

    // Only the failure and the empty standard output are pinned for an unknown shell, not the
    // wording of the message.
    auto unsupported = demo({"cli", "completion", "tcsh"});
    EXPECT_EQ(unsupported.exit_code, 1);
    EXPECT_EQ(unsupported.out, "");
}

TEST(FrameworkDemo, PrintsTheMatchedCommand) {
    // Uses the alias and puts the global flag after the command: the handler still prints
    // repo/list, and the flag arrives among the global options, not the command's own.
    auto result = demo({"repo", "ls", "-v"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "matched repo/list\n  global verbose = true\n");

    // The limit was not given, so its default of 10 is filled in before the handler runs.
    result = demo({"skill", "list", "--format", "yaml"});
    EXPECT_EQ(result.out, "matched skill/list\n  format = yaml\n  limit = 10\n");
}

TEST(FrameworkDemo, RefusesClashingRegistrations) {
    // The variable makes build_app() register one more command. The path repo/ls collides with the
    // alias that repo list already has, and the exception ends the program before any argument is
    // looked at.
    auto alias = demo({}, {{"DEMO_EXTRA_COMMAND", "repo/ls"}});
    EXPECT_EQ(alias.exit_code, 1);
    EXPECT_EQ(alias.err, "error: [E008] alias 'ls' conflicts with existing path 'repo/list'\n");
    // skill/add is a command, not a group, so nothing can be registered below it.
    auto below = demo({}, {{"DEMO_EXTRA_COMMAND", "skill/add/x"}});
    EXPECT_EQ(below.exit_code, 1);
    EXPECT_EQ(below.err, "error: [E007] command path 'skill/add/x' is already occupied\n");
}

TEST(FrameworkDemo, ServesItsCommandsAsMcpToolsOverStandardInputOutput) {
    // One JSON message per line, as the stdio transport expects. The whole session is written up
    // front, and the server is expected to exit with 0 once its input ends.
    const std::string session =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
        "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"demo_skill_list","arguments":{"limit":3}}})"
        "\n";
    auto result = testing::run_program({.argv = {demo_binary(), "mcp", "serve", "--transport", "stdio"},
                                        .env = testing::Environment{},
                                        .stdin_text = session});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<nlohmann::json> replies;
    std::istringstream lines(result.out);
    // Each line of standard output has to be a JSON reply; a stray log line would make parse()
    // throw and fail the test.
    for (std::string line; std::getline(lines, line);) replies.push_back(nlohmann::json::parse(line));
    // Asserted, not just expected, because the checks below index replies 0 to 2.
    ASSERT_EQ(replies.size(), 3U) << result.out;
    EXPECT_EQ(replies[0]["result"]["serverInfo"], (nlohmann::json{{"name", "demo"}, {"version", "1.2.3"}}));
    std::vector<std::string> tools;
    for (const auto& tool : replies[1]["result"]["tools"]) tools.push_back(tool["name"]);
    // Every command but the server itself, built-ins included.
    EXPECT_NE(std::find(tools.begin(), tools.end(), "demo_skill_list"), tools.end());
    // Tool names join the application name and the path segments with underscores, so cli/spec
    // becomes demo_cli_spec.
    EXPECT_NE(std::find(tools.begin(), tools.end(), "demo_cli_spec"), tools.end());
    EXPECT_EQ(std::find(tools.begin(), tools.end(), "demo_mcp_serve"), tools.end());
    // The argument 3 replaces the default 10, and format, which has neither a value nor a default,
    // is absent.
    EXPECT_EQ(replies[2]["result"]["content"][0]["text"], "matched skill/list\n  limit = 3\n");
}

TEST(FrameworkDemo, ServesItsCommandsAsMcpToolsOverHttpOnThePortItGot) {
    const testing::ScratchDir scratch;
    const std::filesystem::path log = scratch.path() / "demo.log";
    // Port 0 lets the system choose a free port, so parallel runs do not collide. The number it
    // picked is known only from the line the server prints, which goes to the log.
    testing::BackgroundProgram server(
        testing::ready_when_output_contains("MCP server listening on ",
                                            {demo_binary(), "mcp", "serve", "--port", "0"}, scratch.path()),
        testing::Environment{}, log, true);
    server.ready_line();
    std::smatch found;
    // Kept in a named variable because the match results hold iterators into this string and are
    // read again below.
    const std::string text = testing::read_file(log);
    ASSERT_TRUE(std::regex_search(text, found, std::regex("MCP server listening on http://127\\.0\\.0\\.1:([0-9]+)/mcp")))
        << text;
    const int port = std::stoi(found[1]);
    // A 0 here would mean that the server announced the port it was asked for instead of the one
    // it got.
    ASSERT_NE(port, 0);

    httplib::Client client("127.0.0.1", port);
    // The streamable HTTP transport of MCP requires a client to accept both types, even though the
    // replies are read as plain JSON below.
    const httplib::Headers accept = {{"Accept", "application/json, text/event-stream"}};
    const auto opened = client.Post("/mcp", accept,
                                    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
                                    "application/json");
    // A request that got no response leaves an empty result, which must not be dereferenced on the
    // next line.
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->status, 200) << opened->body;
    EXPECT_EQ(nlohmann::json::parse(opened->body)["result"]["serverInfo"]["name"], "demo");
    // Later requests belong to the session opened by initialize, so the id from its response
    // headers is sent along with the same Accept header.
    httplib::Headers in_session = accept;
    in_session.emplace("Mcp-Session-Id", opened->get_header_value("Mcp-Session-Id"));
    const auto called = client.Post(
        "/mcp", in_session,
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"demo_skill_list","arguments":{"limit":3}}})",
        "application/json");
    ASSERT_TRUE(called);
    // The text is the same as over standard input and output: the transport does not change what a
    // command prints.
    EXPECT_EQ(nlohmann::json::parse(called->body)["result"]["content"][0]["text"], "matched skill/list\n  limit = 3\n");
}

TEST(FrameworkDemo, RefusesMcpServeOptionsThatDoNotFitTheTransport) {
    const Expected cases[] = {
        {{"mcp", "serve", "--transport", "stdio", "--port", "9000"},
         "Error: [E004] invalid usage: '--host', '--port', and '--path' are only valid when --transport=http\n"},
        {{"mcp", "serve", "--port", "80a"}, "Error: [E004] invalid value '80a' for 'port'; expected u16 (0\u201365535)\n"},
    };
    for (const Expected& c : cases) {
        auto result = demo(c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

}  // namespace
}  // namespace plumewise::framework
