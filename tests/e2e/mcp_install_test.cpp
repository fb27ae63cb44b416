// `plumewise mcp list` and `plumewise mcp install` as a user runs them, in scratch homes.

#include <sys/stat.h>

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// The whole output is compared, so padding, row order and the final newline all count. Rows too
// long for one line are split into adjacent literals, which the compiler joins. The order of the
// keys is also the one the "supported:" list of the unknown agent error uses.
TEST(McpList, PrintsTheAgentTable) {
    testing::ScratchHome home;
    const auto result = run_plumewise(home, {"mcp", "list"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "AGENT           NAME                      PROJECT PATH                                  GLOBAL PATH\n"
              "cursor          Cursor                    .cursor/mcp.json                              ~/.cursor/mcp.json\n"
              "claude          Claude Code               .mcp.json                                     ~/.claude.json\n"
              "gemini          Gemini CLI                .gemini/settings.json                         "
              "~/.gemini/settings.json\n"
              "copilot         VS Code / Copilot MCP     .vscode/mcp.json                              "
              "Code/User/mcp.json under OS app config (see docs)\n"
              "opencode        OpenCode                  opencode.json                                 "
              "~/.config/opencode/opencode.json (XDG)\n"
              "codex           Codex CLI                 .codex/config.toml                            "
              "~/.codex/config.toml\n");
}

// Three installs meet the same file in turn: the first creates it, the second is refused and must
// leave it alone, the third replaces the entry. Their order matters, as each relies on what the
// one before left behind.
TEST(McpInstall, WritesTheProjectEntryOnceUnlessOverwriting) {
    testing::ScratchHome home;
    const fs::path project = home.home() / "project";
    fs::create_directories(project);
    // The command prints the path with links resolved. canonical throws for a path that does not
    // exist, so the folder is created first and the file name is added after resolving, since the
    // file is not there yet.
    const fs::path file = fs::canonical(project) / ".mcp.json";

    // With no options the entry goes to claude's project file and holds the default HTTP address.
    const auto first = run_plumewise(home, {"mcp", "install"}, project);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out, "MCP server installed to: " + file.string() + "\n");
    EXPECT_EQ(read_file(file),
              "{\n  \"mcpServers\": {\n    \"plumewise\": {\n      \"url\": \"http://127.0.0.1:8080/mcp\"\n    }\n  }\n}");

    const auto again = run_plumewise(home, {"mcp", "install", "--stdio"}, project);
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err,
              "Error: [E011] failed to install MCP server: MCP server 'plumewise' already exists (pass overwrite=true "
              "to replace)\n");
    // Only a stdio entry has a "command" key, so its absence shows that the refused install did
    // not touch the HTTP entry.
    EXPECT_EQ(read_file(file).find("command"), std::string::npos);

    const auto replaced = run_plumewise(home, {"mcp", "install", "--stdio", "--overwrite", "--env", "A=1"}, project);
    ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
    // auto makes a copy here. The parsed document is a temporary that ends with this statement, so
    // a reference into it would dangle.
    const auto entry = nlohmann::json::parse(read_file(file))["mcpServers"]["plumewise"];
    EXPECT_EQ(entry["command"], fs::canonical(plumewise_binary()).string());
    // Without any --arg these four tokens are the complete argument list, and nothing of the
    // former "url" entry is needed to start the server.
    EXPECT_EQ(entry["args"], nlohmann::json::array({"mcp", "serve", "--transport", "stdio"}));
    EXPECT_EQ(entry["env"], nlohmann::json({{"A", "1"}}));
}

TEST(McpInstall, GlobalScopeWritesIntoTheHomeFolder) {
    testing::ScratchHome home;
    const auto result =
        run_plumewise(home, {"mcp", "install", "--agent", "codex", "--scope", "global", "--header", "X-Token=t"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Codex keeps TOML instead of JSON, and the header gets a table of its own below the server's.
    // The text is compared exactly, blank line included.
    EXPECT_EQ(read_file(home.home() / ".codex/config.toml"),
              "[mcp_servers.plumewise]\nurl = \"http://127.0.0.1:8080/mcp\"\n\n"
              "[mcp_servers.plumewise.http_headers]\nX-Token = \"t\"\n");
    EXPECT_EQ(result.err.find("X-Token=t"), std::string::npos) << "header values are never logged";
}

// The editor reads its user file from the platform's configuration folder, never from a
// Windows-style AppData folder below the home.
TEST(McpInstall, CopilotsGlobalFileGoesWhereTheEditorReadsIt) {
    testing::ScratchHome home;
    const fs::path config = home.home() / "xdg-config";
    testing::Environment env = home.environment();
    // Pointing the configuration folder away from the home's usual .config shows that the variable
    // is followed. APPDATA is removed so that a value inherited from the surroundings cannot steer
    // the path. With a changed environment the program is started through run_program directly.
    env["XDG_CONFIG_HOME"] = config.string();
    env.erase("APPDATA");
    const auto result = testing::run_program({.argv = {plumewise_binary(), "mcp", "install", "--agent", "vscode",
                                                       "--scope", "global"},
                                              .env = env,
                                              .cwd = home.home()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // "vscode" is accepted as another word for the copilot agent, whose row in the agent table
    // gives this same path below the configuration folder.
    const fs::path file = config / "Code/User/mcp.json";
    EXPECT_EQ(result.out, "MCP server installed to: " + file.string() + "\n");
    EXPECT_EQ(read_file(file), "{\n  \"servers\": {\n    \"plumewise\": {\n      \"type\": \"http\",\n"
                               "      \"url\": \"http://127.0.0.1:8080/mcp\"\n    }\n  }\n}");
    EXPECT_FALSE(fs::exists(home.home() / "AppData"));

    // The same agent without --scope falls back to the project, where the file lies in .vscode and
    // has nothing to do with XDG_CONFIG_HOME.
    const fs::path project = home.home() / "project";
    fs::create_directories(project);
    const auto local = run_plumewise(home, {"mcp", "install", "--agent", "vscode"}, project);
    ASSERT_EQ(local.exit_code, 0) << local.err;
    EXPECT_EQ(local.out, "MCP server installed to: " + (fs::canonical(project) / ".vscode/mcp.json").string() + "\n");
}

// The written entry is what an agent runs: extra tokens must reach `mcp serve` as its options.
TEST(McpInstall, StdioArgsFollowTheServeCommandUnlessTheyBeginOne) {
    // `args` is what the user types after --stdio; `written` is the full argument list that must
    // end up in the file, not only the added part.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> written;
    };
    // Extra tokens are put after the default four, as in the first row. Tokens that themselves
    // begin with "mcp serve" take the place of the default, so the second row does not get the
    // command twice. "mcp list" shares only the first word and is therefore appended. A value that
    // starts with a dash has to be joined to --arg by '='.
    const std::vector<Case> cases{
        {{"--arg=--enable-write"}, {"mcp", "serve", "--transport", "stdio", "--enable-write"}},
        {{"--arg", "mcp", "--arg", "serve", "--arg=--transport", "--arg", "stdio"},
         {"mcp", "serve", "--transport", "stdio"}},
        {{"--arg", "mcp", "--arg", "list"}, {"mcp", "serve", "--transport", "stdio", "mcp", "list"}},
    };
    const std::string exe = fs::canonical(plumewise_binary()).string();
    for (const Case& c : cases) {
        // A new home for each row, because a second install of the same entry without --overwrite
        // would be refused.
        testing::ScratchHome home;
        std::vector<std::string> args{"mcp", "install", "--agent", "cursor", "--stdio"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> dry_run = args;
        dry_run.push_back("--dry-run");
        std::string shown;
        // Builds the list as the dry run prints it: the first token gets just its quotes, later
        // ones a comma before them, as in "mcp", "serve".
        for (const std::string& token : c.written) shown += (shown.empty() ? "\"" : ", \"") + token + "\"";
        EXPECT_EQ(run_plumewise(home, dry_run).out,
                  "dry-run: would install stdio MCP server for agent 'cursor' (scope: Project) using exe: " + exe +
                      " args: [" + shown + "]\n")
            << c.args.front();

        // This install succeeds without --overwrite only if the dry run before it wrote nothing.
        const auto installed = run_plumewise(home, args);
        ASSERT_EQ(installed.exit_code, 0) << installed.err;
        const auto config = nlohmann::json::parse(read_file(home.home() / ".cursor/mcp.json"));
        EXPECT_EQ(config["mcpServers"]["plumewise"]["args"], nlohmann::json(c.written)) << c.args.front();
    }

    // The agent's view: the written command answers `initialize`, and offers write tools.
    testing::ScratchHome home;
    const auto written =
        run_plumewise(home, {"mcp", "install", "--agent", "cursor", "--stdio", "--arg=--enable-write"});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    const auto entry = nlohmann::json::parse(read_file(home.home() / ".cursor/mcp.json"))["mcpServers"]["plumewise"];
    // The command line is taken from the file and not from the test's own constants, so a wrong
    // path or a badly split argument would show up when it is run.
    std::vector<std::string> argv{entry["command"].get<std::string>()};
    for (const auto& token : entry["args"]) argv.push_back(token.get<std::string>());
    const nlohmann::json initialize = {
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "initialize"},
        {"params",
         {{"protocolVersion", "2025-06-18"}, {"capabilities", nlohmann::json::object()},
          {"clientInfo", {{"name", "agent"}, {"version", "1"}}}}}};
    // One message per line. The notification has no id and gets no answer, so three lines in give
    // two lines out: the reply to initialize, then the tool list. The end of the input lets the
    // server finish with exit code 0.
    const std::string input = initialize.dump() + "\n" +
                              R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
                              R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n";
    const auto served =
        testing::run_program({.argv = argv, .env = home.environment(), .cwd = home.home(), .stdin_text = input});
    ASSERT_EQ(served.exit_code, 0) << served.err;
    std::istringstream lines(served.out);
    std::string first, second;
    ASSERT_TRUE(std::getline(lines, first) && std::getline(lines, second)) << served.out;
    EXPECT_EQ(nlohmann::json::parse(first)["result"]["serverInfo"]["name"], "plumewise") << first;
    // This tool is listed only when write tools are enabled, so finding it proves that the extra
    // token got through to the server.
    EXPECT_NE(second.find("\"plumewise_skill_add\""), std::string::npos) << second;
}

// Every row runs in one shared home, which works because no row may write: they are either dry
// runs or refusals. Output, errors and exit code are compared in full.
TEST(McpInstall, DryRunsAndRefusals) {
    testing::ScratchHome home;
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
    };
    const std::string exe = fs::canonical(plumewise_binary()).string();
    const std::vector<Case> cases{
        {{"--dry-run", "--agent", "vscode", "--scope", "global"},
         0,
         "dry-run: would install HTTP MCP server for agent 'copilot' (scope: Global) at http://127.0.0.1:8080/mcp\n",
         ""},
        {{"--dry-run", "--stdio", "--url", "http://ignored"},
         0,
         "dry-run: would install stdio MCP server for agent 'claude' (scope: Project) using exe: " + exe +
             " args: [\"mcp\", \"serve\", \"--transport\", \"stdio\"]\n",
         ""},
        {{"--dry-run", "--stdio", "--arg", "x y", "--arg", "z"},
         0,
         "dry-run: would install stdio MCP server for agent 'claude' (scope: Project) using exe: " + exe +
             " args: [\"mcp\", \"serve\", \"--transport\", \"stdio\", \"x y\", \"z\"]\n",
         ""},
        {{"--dry-run", "--host", "h", "--port", "1", "--path", "/p"},
         0,
         "dry-run: would install HTTP MCP server for agent 'claude' (scope: Project) at http://h:1/p\n",
         ""},
        {{"--dry-run", "--agent", "foo"},
         1,
         "",
         "Error: unknown agent key 'foo'; supported: cursor, claude, gemini, copilot, opencode, codex\n"},
        {{"--agent", "foo"}, 1, "", "Error: [E011] failed to install MCP server: unknown agent key: foo\n"},
        {{"--dry-run", "--env", "NOEQ"},
         1,
         "",
         "Error: [E011] invalid --env value: invalid --env value (expected KEY=value): NOEQ\n"},
        {{"--stdio", "--arg", "--enable-write"},
         1,
         "",
         "error[E002]: unknown argument '--enable-write'\n  hint: write --arg=--enable-write to give '--enable-write' "
         "as the value of --arg\n"},
        {{"--stdio", "--arg", "-y"},
         1,
         "",
         "error[E002]: unknown argument '-y'\n  hint: write --arg=-y to give '-y' as the value of --arg\n"},
        {{"--stdio", "--header", "=x"},
         1,
         "",
         "Error: [E011] invalid --header value: invalid --env value (expected KEY=value): =x\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"mcp", "install"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run_plumewise(home, args);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args.front();
        EXPECT_EQ(result.out, c.out) << c.args.front();
        EXPECT_EQ(result.err, c.err) << c.args.front();
    }
    // This is the file a default install would create, claude being the default agent and the home
    // the working folder.
    EXPECT_FALSE(fs::exists(home.home() / ".mcp.json")) << "nothing written by dry runs and refusals";
}

}  // namespace
}  // namespace plumewise::e2e
