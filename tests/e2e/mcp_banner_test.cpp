// The start banner of `plumewise mcp serve`: which form the environment selects, and where it goes.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

// A stdio server whose standard input is already closed: it announces itself and ends.
testing::ProgramResult serve_stdio(const testing::ScratchHome& home, const testing::Environment& extra,
                                   std::vector<std::string> more_args = {}) {
    // The copy loses NO_COLOR before the extras go in, so a case that leaves it out runs with it
    // unset, while one that names it, even with an empty value, has it set.
    testing::Environment env = home.environment();
    env.erase("NO_COLOR");
    for (const auto& [name, value] : extra) env[name] = value;
    std::vector<std::string> argv{plumewise_binary(), "mcp", "serve", "--transport", "stdio"};
    argv.insert(argv.end(), more_args.begin(), more_args.end());
    return testing::run_program({.argv = argv, .env = env, .cwd = home.home()});
}

// Runs the server once per row in the same home and compares only the beginning of standard error,
// because the rest of a banner depends on the tools and is looked at in the next test.
TEST(McpBanner, TheEnvironmentChoosesBoxEventOrSilence) {
    const testing::ScratchHome home;
    struct Case {
        testing::Environment environment;
        std::string starts_with;  ///< of standard error; empty: nothing at all
    };
    // Presence counts for NO_COLOR and QUIET: each is given once as an empty string and still
    // wins, over FORCE_COLOR and over the json format. OUTPUT_FORMAT is trimmed and compared
    // without case, so " JSON " selects the event, but "jsonl" is another word and leaves the box.
    const Case cases[] = {
        {{{"NO_COLOR", "1"}}, "+- MCP server running -"},
        {{{"FORCE_COLOR", "1"}}, "\u250C\u2500 MCP server running \u2500"},
        {{{"FORCE_COLOR", "1"}, {"NO_COLOR", ""}}, "+- MCP server running -"},
        {{{"OUTPUT_FORMAT", "jsonl"}}, "+- MCP server running -"},
        {{{"OUTPUT_FORMAT", " JSON "}}, "{\"event\":\"mcp_started\",\"tools\":["},
        {{{"QUIET", ""}, {"OUTPUT_FORMAT", "json"}}, ""},
    };
    for (const Case& c : cases) {
        const auto result = serve_stdio(home, c.environment);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "") << "standard output carries the protocol alone";
        // Any text starts with an empty string, so the silent case needs an exact comparison;
        // starts_with would pass whatever was printed.
        if (c.starts_with.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_TRUE(result.err.starts_with(c.starts_with)) << result.err;
        }
    }
}

TEST(McpBanner, TheBoxAndTheEventListOnlyVisibleTools) {
    const testing::ScratchHome home;
    const auto box = serve_stdio(home, {{"NO_COLOR", "1"}});
    EXPECT_NE(box.err.find("\n  transport  stdio (stdin/stdout JSON-RPC)\n"), std::string::npos) << box.err;
    EXPECT_NE(box.err.find("\n  Tools (22)\n"), std::string::npos) << box.err;
    // The match runs on into the border, so this has to be the last line inside the box.
    EXPECT_NE(box.err.find("\n  (reading JSON-RPC on stdin - banner on stderr)\n+---"), std::string::npos) << box.err;

    for (const bool write : {false, true}) {
        const auto event = serve_stdio(home, {{"OUTPUT_FORMAT", "json"}},
                                       write ? std::vector<std::string>{"--enable-write"} : std::vector<std::string>{});
        // The event is the first line alone; parsing all of standard error would fail as soon as a
        // log line followed it.
        const auto line = nlohmann::json::parse(event.err.substr(0, event.err.find('\n')));
        EXPECT_FALSE(line.contains("url"));
        EXPECT_EQ(line["transport"], "stdio");
        EXPECT_EQ(line["tools"].size(), write ? 49u : 22u);
        const auto& tools = line["tools"];
        // One write tool stands for the rest: it must be listed exactly when --enable-write was
        // given.
        EXPECT_EQ(std::find(tools.begin(), tools.end(), "plumewise_skill_add") != tools.end(), write);
        EXPECT_TRUE(std::is_sorted(tools.begin(), tools.end()));
    }
}

// An HTTP server announces itself on standard output, once it listens.
TEST(McpBanner, AnHttpServerShowsItsUrlOnStandardOutput) {
    const testing::ScratchHome home;
    for (const std::string host : {"127.0.0.1", "0.0.0.0"}) {
        const int port = free_port();
        const auto out = home.home() / ("out-" + host);
        // bash takes "serve" as $0 and the rest as "$@", then exec puts the server in the shell's
        // place. Standard error is thrown away, so text found in the file can only have come from
        // standard output.
        std::vector<std::string> argv = {"bash", "-c", "exec \"$@\" 2>/dev/null", "serve", plumewise_binary(), "mcp",
                                         "serve", "--host", host, "--port", std::to_string(port)};
        testing::Environment env = home.environment();
        testing::BackgroundProgram server(
            testing::ready_when_output_contains("Press Ctrl-C to stop.", argv, home.home()), env, out, true);
        // Has to come before the read: the file is complete enough to check only once the "Press
        // Ctrl-C" text has appeared.
        server.ready_line();
        const std::string text = testing::read_file(out);
        const std::string url = "http://" + host + ":" + std::to_string(port) + "/mcp";
        // The expected line ends in a newline right after this suffix, so the loopback round also
        // fails if the note about all interfaces shows up there.
        const std::string reach = host == "0.0.0.0" ? "  (reachable on all interfaces)" : "";
        EXPECT_NE(text.find("\n  URL        " + url + reach + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n  transport  http (Streamable HTTP)\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n  Press Ctrl-C to stop.\n"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace plumewise::e2e
