// `plumewise mcp serve` over standard input/output, driven with piped JSON lines.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "mcp_stdio_messages.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

using nlohmann::json;

// Drives the real server program through whole sessions and checks what it wrote once it has
// ended. Most tests join request lines into one string, which serve_stdio gives to a child process
// as its entire standard input; the end of that text is what ends the server. The replies are then
// sorted by id, so a test finds an answer by the number it put in the request, with 1 taken by
// initialize. Log text is checked on standard error, apart from the protocol on standard output.
// Two tests run the command line directly, where options are refused or a failure document is
// printed.
constexpr const char* kVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

using mcp_stdio::call;
using mcp_stdio::initialize;
using mcp_stdio::kInitialized;
using mcp_stdio::request_line;

// One finished session. `lines` keeps each raw output line, so its size also counts answers that
// share an id, which `by_id` would merge into one.
struct StdioRun {
    testing::ProgramResult result;
    std::vector<std::string> lines;
    std::map<int, json> by_id;  ///< answers with a numeric id
    std::vector<json> without_id;
};

// `leading` stands between the program and "mcp serve", `extra` after "--transport stdio".
StdioRun serve_stdio(const std::string& input, std::vector<std::string> extra = {}, const std::filesystem::path& cwd = {},
                     testing::Environment env_overrides = {}, const std::vector<std::string>& leading = {}) {
    // This home belongs to the one run and is separate from a ScratchHome that a test makes for
    // its project. Such a test shares only the working directory with the server, not the
    // environment.
    const testing::ScratchHome home;
    testing::Environment env = home.environment();
    // The tests look for the server's stop and tool count messages on standard error, so info
    // logging is asked for here. Overrides come after it and can replace the setting.
    env["PLUMEWISE_LOG"] = "plumewise::mcp=info";
    for (auto& [name, value] : env_overrides) env[name] = value;
    std::vector<std::string> argv{plumewise_binary()};
    argv.insert(argv.end(), leading.begin(), leading.end());
    // The order matters: `leading` has to come before the subcommand and `extra` after it, which
    // lets a test place the same option on either side of "mcp serve".
    argv.insert(argv.end(), {"mcp", "serve", "--transport", "stdio"});
    argv.insert(argv.end(), extra.begin(), extra.end());
    StdioRun run{.result = testing::run_program(
                     {.argv = std::move(argv), .env = env, .cwd = cwd.empty() ? home.home() : cwd, .stdin_text = input})};
    std::istringstream out(run.result.out);
    for (std::string line; std::getline(out, line);) {
        run.lines.push_back(line);
        // parse throws on text that is not JSON, an empty line included, so a tool that printed
        // straight to standard output would fail the test here.
        const json message = json::parse(line);
        // Every output line is expected to carry an id. A null id, as in the answer to an
        // unreadable line, is not a number and goes to `without_id`.
        if (message["id"].is_number()) {
            run.by_id[message["id"].get<int>()] = message;
        } else {
            run.without_id.push_back(message);
        }
    }
    return run;
}

// at() throws when the key is absent, so a request that succeeded where an error was expected
// fails the test instead of comparing as null.
json error_of(const json& reply) { return reply.at("error"); }

// Keeps the order and any duplicates of the reply, so the size of the result is the number of
// tools listed.
std::vector<std::string> tool_names(const json& reply) {
    std::vector<std::string> names;
    for (const json& tool : reply.at("result").at("tools")) names.push_back(tool.at("name"));
    return names;
}

TEST(McpServeStdio, AnswersATenMessageSessionAndEndsAtEndOfInput) {
    // Ten requests with ids 1 to 10 and one notification go in together. Nothing waits for an
    // answer before the next line is sent, so the checks go by id and not by position.
    const StdioRun run = serve_stdio(initialize("2025-06-18") + kInitialized + request_line(2, "tools/list") +
                                     call(3, "plumewise_skill_add", {{"source", "x"}}) + request_line(4, "prompts/list") +
                                     request_line(5, "ping") + call(6, "nope") + call(7, "plumewise_skill_read") +
                                     request_line(8, "resources/list") + request_line(9, "resources/templates/list") +
                                     call(10, "plumewise_skill_read", {{"skill-id", {{"name", "x"}}}}));
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    // Eleven lines are sent and ten come back, because the initialized notification has no id and
    // must get no answer.
    EXPECT_EQ(run.lines.size(), 10U);
    EXPECT_NE(run.result.err.find("MCP stdio server stopped: the input stream was closed"), std::string::npos)
        << run.result.err;

    const json& init = run.by_id.at(1).at("result");
    EXPECT_EQ(init.at("protocolVersion"), "2025-06-18");
    // The comparison is with the whole object, so announcing any capability besides tools would
    // fail, even though resources/list is answered below.
    EXPECT_EQ(init.at("capabilities"), (json{{"tools", json::object()}}));
    // Without --enable-write the list has 22 tools; the next test turns writes on and expects 49.
    // A tool added to the program changes one or both numbers.
    EXPECT_EQ(tool_names(run.by_id.at(2)).size(), 22U);
    for (const std::string& name : tool_names(run.by_id.at(2))) EXPECT_EQ(name.find("skill_add"), std::string::npos);

    // Whole error objects are compared, so an extra field such as data would fail. For the two
    // unknown methods, 4 and 9, the message is just the method name.
    const std::map<int, json> errors = {
        {3, {{"code", -32005},
             {"message", "MCP_TOOL_DENIED: 'plumewise_skill_add' mutates state and is disabled on this server. "
                         "Restart it as `plumewise mcp serve --enable-write` to allow write tools."}}},
        {4, {{"code", -32601}, {"message", "prompts/list"}}},
        {6, {{"code", -32001}, {"message", "MCP_CMD_NOT_FOUND: tool 'nope' not registered"}}},
        {9, {{"code", -32601}, {"message", "resources/templates/list"}}},
    };
    for (const auto& [id, error] : errors) EXPECT_EQ(error_of(run.by_id.at(id)), error) << id;
    // Arguments that fail the schema are the tool's own failure, answered as its result.
    EXPECT_EQ(run.by_id.at(7).at("result"),
              (json{{"content", {{{"type", "text"},
                                  {"text", "Error: MCP_ARG_VALIDATION_FAILED: missing required argument '--skill-id'\n"
                                           "exit status: 1\n"}}}},
                    {"isError", true}}));
    // An object, which no argument takes, is a value of the wrong type, not a missing one.
    EXPECT_EQ(run.by_id.at(10).at("result").at("content").at(0).at("text"),
              "Error: MCP_ARG_VALIDATION_FAILED: invalid value type for '--skill-id': expected string, got object\n"
              "exit status: 1\n");
    // Both are successes with nothing to report: ping gives an empty object, and resources/list an
    // empty array under its key.
    EXPECT_EQ(run.by_id.at(5).at("result"), json::object());
    EXPECT_EQ(run.by_id.at(8).at("result"), (json{{"resources", json::array()}}));
}

TEST(McpServeStdio, ListsTheWriteToolsWhenWritesAreEnabledAndSurvivesAMalformedLine) {
    // The second line is cut off after a key, but its newline still ends the message. The
    // tools/list request behind it must therefore be read whole and answered.
    const StdioRun run = serve_stdio(initialize("2025-06-18") + "{\"jsonrpc\":\n" + request_line(2, "tools/list"),
                                     {"--enable-write"});
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    ASSERT_EQ(run.without_id.size(), 1U);
    // The id could not be read from the broken line, so the answer carries null, as JSON-RPC
    // requires, and is found in `without_id`.
    EXPECT_EQ(run.without_id[0], (json{{"jsonrpc", "2.0"}, {"id", nullptr},
                                       {"error", {{"code", -32700}, {"message", "Parse error"}}}}));
    EXPECT_EQ(tool_names(run.by_id.at(2)).size(), 49U);
    EXPECT_NE(run.result.err.find("MCP: 49 tools exported; 0 write tools enabled"), std::string::npos) << run.result.err;
}

TEST(McpServeStdio, AnswersADeeplyNestedInitializeWithAParseErrorAndServesOn) {
    // The 200,000 opening brackets are all closed, so the line is well-formed JSON and only its
    // depth can be the reason for refusing it.
    const std::string deep = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)" +
                             std::string(200'000, '[') + std::string(200'000, ']') + "}\n";
    const StdioRun run = serve_stdio(deep + initialize("2025-06-18") + request_line(2, "tools/list"));
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    // The id 1 written in the deep line is not used in its answer, which leaves that number to the
    // proper initialize that follows.
    ASSERT_EQ(run.without_id.size(), 1U);
    EXPECT_EQ(error_of(run.without_id[0]), (json{{"code", -32700}, {"message", "Parse error"}}));
    EXPECT_EQ(tool_names(run.by_id.at(2)).size(), 22U);
}

TEST(McpServeStdio, NegotiatesVersionsAndChecksRequestMeta) {
    // Both keys are filled in, so a request carrying this _meta passes the field check and is
    // judged by the rules of the version it names.
    const json latest = {{kVersionKey, "2026-07-28"}, {kCapabilitiesKey, json::object()}};
    // This needs a session of its own, since it tests what another initialize offer gets. The
    // version offered is one that _meta accepts, yet the handshake answers with 2025-11-25.
    const StdioRun asks_latest = serve_stdio(initialize("2026-07-28"));
    EXPECT_EQ(asks_latest.by_id.at(1).at("result").at("protocolVersion"), "2025-11-25");

    // The handshake settles on 2025-03-26, but a request can name another version in its own
    // _meta. The three requests try a known version, an unknown one and no _meta at all.
    const StdioRun run = serve_stdio(initialize("2025-03-26") + request_line(2, "ping", {{"_meta", latest}}) +
                                     request_line(3, "ping", {{"_meta", {{kVersionKey, "1999-01-01"}}}}) +
                                     request_line(4, "server/discover"));
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(run.by_id.at(1).at("result").at("protocolVersion"), "2025-03-26");
    // A plain ping is answered with an empty result in the first test. Under 2026-07-28 the same
    // method is reported as not found, so the version in _meta decides which methods exist.
    EXPECT_EQ(error_of(run.by_id.at(2)), (json{{"code", -32601}, {"message", "ping"}}));
    // This request also lacks the capabilities key, but the error is about the version, so an
    // unknown version is reported ahead of a missing field.
    EXPECT_EQ(error_of(run.by_id.at(3)),
              (json{{"code", -32022},
                    {"message", "Unsupported protocol version"},
                    {"data", {{"requested", "1999-01-01"},
                              {"supported", {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"}}}}}));
    // server/discover was sent without params, so both required keys are missing and the message
    // names both.
    EXPECT_EQ(error_of(run.by_id.at(4)),
              (json{{"code", -32602},
                    {"message", "request _meta is missing or has malformed required fields: "
                                "io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities"}}));
}

TEST(McpServeStdio, RunsAReadToolAndKeepsItsOutputOffStandardOutput) {
    const testing::ScratchHome home;
    const std::filesystem::path project = home.home() / "project";
    std::filesystem::create_directories(project / "skills");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the server starts.
    std::ofstream(project / "skill-project.toml") << "[tool.plumewise]\nskills_directory = \"skills\"\n";
    const StdioRun run = serve_stdio(initialize("2025-06-18") + call(2, "plumewise_cli_doctor"), {}, project);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    // One line for initialize and one for the call. The doctor's report has many lines of its own,
    // and any that leaked would raise the count or fail to parse.
    ASSERT_EQ(run.lines.size(), 2U) << run.result.out;
    const json& result = run.by_id.at(2).at("result");
    EXPECT_EQ(result.at("isError"), false);
    EXPECT_TRUE(result.at("content").at(0).at("text").get<std::string>().starts_with("Plumewise Doctor\n")) << result;
}

// The text of a SKILL.md belongs in the tool result; written raw it would break the stream.
TEST(McpServeStdio, ReadsASkillMdIntoTheToolResult) {
    const testing::ScratchHome home;
    const std::filesystem::path project = home.home() / "project";
    std::filesystem::create_directories(project / "skills/demo");
    std::ofstream(project / "skill-project.toml") << "[tool.plumewise]\nskills_directory = \"skills\"\n";
    std::ofstream(project / "skills/demo/SKILL.md") << "---\nname: demo\ndescription: d\n---\n# Demo\n";
    const StdioRun run = serve_stdio(initialize("2025-06-18") + call(2, "plumewise_skill_read", {{"skill-id", "demo"}}),
                                     {}, project);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    ASSERT_EQ(run.lines.size(), 2U) << run.result.out;
    const json& result = run.by_id.at(2).at("result");
    EXPECT_EQ(result.at("isError"), false) << result;
    // The document's line breaks are escaped inside the JSON string on the wire and are real
    // newlines again once parsed, so the text can be compared with the file.
    const std::string text = result.at("content").at(0).at("text");
    EXPECT_TRUE(text.starts_with("---\nname: demo\ndescription: d\n---\n# Demo")) << result;
}

// Where --skills-dir and its value stand changes nothing: the tool's text is its result, and
// standard output holds only protocol messages.
TEST(McpServeStdio, TheSkillsDirOptionAnywhereKeepsTheToolsOutputInItsResult) {
    const testing::ScratchHome home;
    const std::filesystem::path project = home.home() / "project";
    // The folded description and the nested metadata would show any rewriting of the front matter,
    // since the result must hold this text character for character.
    const std::string document = "---\nname: greeter\ndescription: >\n  Greets people\n  warmly\nmetadata:\n"
                                 "  owner: team\n---\n# Greeter\n\nSay hello.\n";
    std::filesystem::create_directories(project / ".claude/skills/greeter");
    // The project names the same folder as the option does, so the skill is found either way and
    // the warning in the result is what shows that the option reached the tool.
    std::ofstream(project / "skill-project.toml") << "[tool.plumewise]\nskills_directory = \".claude/skills\"\n";
    std::ofstream(project / ".claude/skills/greeter/SKILL.md") << document;
    // Each case fills one of the two lists and leaves the other empty, which is what makes front()
    // in the trace valid.
    struct Case {
        std::vector<std::string> leading;
        std::vector<std::string> extra;
    };
    const Case cases[] = {{{"--skills-dir", ".claude/skills"}, {}},
                          {{"--skills-dir=.claude/skills"}, {}},
                          {{}, {"--skills-dir", ".claude/skills"}},
                          {{}, {"--skills-dir=.claude/skills"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leading.empty() ? c.extra.front() : c.leading.front());
        const StdioRun run = serve_stdio(initialize("2025-06-18") + call(2, "plumewise_skill_read", {{"skill-id", "greeter"}}),
                                         c.extra, project, {}, c.leading);
        ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
        // Two lines again: the warning must travel inside the tool's result and not as a third
        // line of output.
        EXPECT_EQ(run.lines.size(), 2U) << run.result.out;
        const json& result = run.by_id.at(2).at("result");
        EXPECT_EQ(result.at("isError"), false) << result;
        // The server's option is the tool's, with the warning the command line gives for it.
        EXPECT_EQ(result.at("content").at(0).at("text"),
                  "[WARNING] --skills-dir overrides the project installation directory for this invocation; use the "
                  "same override for later project commands\n" + document)
            << result;
    }
}

// A watch call answers with one rendering, a list where one value stands is refused by the type
// check, and at the end of the input the server answers what is in flight and ends.
TEST(McpServeStdio, AWatchCallAnswersOnceAndTheServerEndsAtEndOfInput) {
    const testing::ScratchHome home;
    const std::filesystem::path run_dir = home.home() / "run1";
    std::filesystem::create_directories(run_dir);
    // The epoch and step written here come back in the heading checked at the end, which ties the
    // answer to this run folder.
    std::ofstream(run_dir / "runtime_state.json") << R"({"epoch": 0, "global_step": 1, "best_score": 0.5})";
    std::ofstream(run_dir / "history.json") << "[]";
    // The last call passes watch as true although the tool's schema does not offer it. The call
    // must still finish, because run_program returns only when the server has exited.
    const StdioRun run = serve_stdio(initialize("2025-06-18") + request_line(2, "tools/list") +
                                         call(3, "plumewise_skill_read", {{"skill-id", json::array({"a", "b"})}}) +
                                         call(4, "plumewise_optimization_status", {{"run-dir", run_dir.string()}, {"watch", true}}),
                                     {}, home.home());
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_NE(run.result.err.find("MCP stdio server stopped: the input stream was closed"), std::string::npos);
    for (const json& tool : run.by_id.at(2).at("result").at("tools")) {
        if (tool.at("name") != "plumewise_optimization_status") continue;
        // watch is left out of the schema while run-dir stays, so a client is not told of an
        // option that makes no difference to a single answer.
        EXPECT_EQ(tool.at("inputSchema").at("properties").count("watch"), 0U) << tool;
        EXPECT_EQ(tool.at("inputSchema").at("properties").count("run-dir"), 1U) << tool;
    }
    // The wording for a list differs from the one for an object in the first test: "expected
    // String" here, "expected string, got object" there.
    EXPECT_EQ(run.by_id.at(3).at("result"),
              (json{{"content", {{{"type", "text"},
                                  {"text", "Error: MCP_ARG_VALIDATION_FAILED: invalid value type for '--skill-id': "
                                           "expected String\nexit status: 1\n"}}}},
                    {"isError", true}}));
    const json& status = run.by_id.at(4).at("result");
    EXPECT_EQ(status.at("isError"), false) << status;
    const std::string text = status.at("content").at(0).at("text");
    EXPECT_TRUE(text.starts_with("Run: " + run_dir.string() + "  |  epoch: 0  global_step: 1")) << text;
    // The search starts at position 1 to pass over the heading at position 0. A second rendering
    // would bring another "Run: " and be found.
    EXPECT_EQ(text.find("Run: ", 1), std::string::npos) << text;
}

// The lifecycle JSON commands print their one document whichever way --skills-dir is written.
TEST(McpServeStdio, LifecycleJsonCommandsReadTheSkillsDirOptionAnywhere) {
    const testing::ScratchHome home;
    const std::filesystem::path project = home.home() / "project";
    std::filesystem::create_directories(project);
    std::ofstream(project / "skill-project.toml") << "[tool.plumewise]\nskills_directory = \"skills\"\n";
    // The folder is missing, so that the run fails and the failure document is the one printed.
    const std::vector<std::vector<std::string>> orders = {
        {"--skills-dir", "missing", "skill", "add", "./nothing", "--json"},
        {"--skills-dir=missing", "skill", "add", "./nothing", "--json"},
        {"skill", "add", "./nothing", "--json", "--skills-dir", "missing"},
        {"skill", "--skills-dir", "missing", "add", "./nothing", "--json"}};
    // Holds the output of the first order. The other three must match it byte for byte, not just
    // agree in the fields checked.
    std::optional<std::string> first;
    for (const std::vector<std::string>& args : orders) {
        SCOPED_TRACE(args.front());
        const testing::ProgramResult result = run_plumewise(home, args, project);
        EXPECT_EQ(result.exit_code, 2) << result.err;
        // parse accepts one document and nothing after it, so a stray line of text on standard
        // output would throw.
        const json document = json::parse(result.out);
        EXPECT_EQ(document.at("outcome"), "failed") << result.out;
        EXPECT_EQ(document.at("changes"), json::array()) << result.out;
        // The failure is told in the document alone; a plain error line on standard error would
        // report it twice.
        EXPECT_EQ(result.err.find("Error: "), std::string::npos) << result.err;
        if (!first) first = result.out;
        EXPECT_EQ(result.out, *first);
    }
}

TEST(McpServeStdio, RefusesOptionsOutsideTheirTransportBeforeServing) {
    const testing::ScratchHome home;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The first row has a good port but the wrong transport. The others try a trailing letter,
    // 65536, which is one above the u16 limit, and -1 in both spellings, where the separate form
    // must be read as a value and not as an option.
    const Case cases[] = {
        {{"mcp", "serve", "--transport", "stdio", "--port", "9000"},
         "Error: [E004] invalid usage: '--host', '--port', and '--path' are only valid when --transport=http\n"},
        {{"mcp", "serve", "--port", "80a"}, "Error: [E004] invalid value '80a' for 'port'; expected u16 (0-65535)\n"},
        {{"mcp", "serve", "--port", "65536"},
         "Error: [E004] invalid value '65536' for 'port'; expected u16 (0-65535)\n"},
        {{"mcp", "serve", "--port=-1"}, "Error: [E004] invalid value '-1' for 'port'; expected u16 (0-65535)\n"},
        {{"mcp", "serve", "--port", "-1"}, "Error: [E004] invalid value '-1' for 'port'; expected u16 (0-65535)\n"},
    };
    for (const Case& c : cases) {
        const auto result = run_plumewise(home, c.args);
        EXPECT_EQ(result.exit_code, 1) << c.args.back();
        // Standard output stays empty on a refusal, so a client reading it never sees usage text
        // in place of a protocol message.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
    // The message above lists --host as valid for http only, yet the loopback host is accepted
    // over stdio, and the one line of output is the initialize answer.
    const StdioRun default_host = serve_stdio(initialize("2025-06-18"), {"--host", "127.0.0.1"});
    EXPECT_EQ(default_host.result.exit_code, 0) << default_host.result.err;
    EXPECT_EQ(default_host.lines.size(), 1U);
}

}  // namespace
}  // namespace plumewise::e2e
