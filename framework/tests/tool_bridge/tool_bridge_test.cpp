/*
 * Drives whole tool calls through tool_bridge_call with scripted handlers in place of real
 * commands. A call looks its name up in the tool table and then in the offered tools, converts and
 * validates the JSON arguments, classifies the risk, asks the gate if one is set, and only then
 * runs the handler. What the handler prints and sets as its result comes back as a ToolResult, and
 * a failure at one of these steps comes back as a ToolBridgeError with a protocol code. The tests
 * look at both ends: the answer to the caller, and the call counters and recorded questions that
 * show how far a call got.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge_harness.hpp"
#include "plumewise/framework/tool_bridge/tool_bridge.hpp"

namespace plumewise::framework::tool_bridge {
namespace {

using testing::describe;
using testing::handler_of;
using testing::print_values;
using testing::RecordingGate;
using testing::tool_entry;
using Lines = std::vector<std::string>;

// The default of 10 for "limit" is not filled in by the bridge: a call that gives only "format"
// shows the gate only "format".
std::vector<spec::ArgSpec> skill_list_args() {
    return {spec::ArgSpec{.name = "limit", .value_type = spec::ValueType::integer(), .default_value = spec::ArgValue::integer(10),
                          .help = "Maximum number of skills", .min_int = 1, .max_int = 100},
            spec::ArgSpec{.name = "format", .value_type = spec::ValueType::enumeration({"json", "yaml"}), .help = "Output format"}};
}

// "source" is positional on a command line, but a tool call passes it by name like an option, and
// the messages about it call it '--source' too.
std::vector<spec::ArgSpec> skill_add_args() {
    return {spec::ArgSpec{.name = "source", .kind = spec::ArgKind::Positional, .cardinality = spec::Cardinality::Required,
                          .help = "Skill name, folder or URL"},
            spec::ArgSpec{.name = "depth", .value_type = spec::ValueType::integer(), .help = "Dependency depth"}};
}

// The bridge of an application "demo" whose MCP server offers two tools in its table.
struct Harness {
    // The table key is the name a caller uses, while the entry keeps its own shorter id. Lookup
    // goes by the key "demo_skill_list"; the gate and the risk overrides see the id "list".
    Harness() {
        config.tools.emplace("demo_skill_list", tool_entry("list", skill_list_args()));
        config.tools.emplace("demo_skill_add", tool_entry("add", skill_add_args()));
    }

    // Without an arguments text the request keeps the default arguments of ToolCall, which is how
    // the tests send a call that has none. The request carries no caller, so tests that need one
    // call tool_bridge_call themselves. The text must be valid JSON, since a parse error is not a
    // ToolBridgeError and would pass through failure() uncaught.
    ToolResult call(std::string name, const char* arguments = nullptr) const {
        ToolCall request{.tool_name = std::move(name)};
        if (arguments != nullptr) request.arguments = nlohmann::json::parse(arguments);
        return tool_bridge_call(config, offered, request);
    }

    // The protocol error code and message that answer a failed call.
    std::pair<int, std::string> failure(std::string name, const char* arguments = nullptr) const {
        try {
            call(std::move(name), arguments);
        } catch (const ToolBridgeError& error) {
            return {error.protocol_code(), error.what()};
        }
        // FAIL() returns without a value and so cannot be used here. The test is marked as failed
        // and goes on with the pair of 0 and an empty text, which matches none of the expected
        // failures.
        ADD_FAILURE() << "the call succeeded";
        return {};
    }

    // The entry holds its handler by shared pointer, so the handler's call counter can be read,
    // and goes up, even through a const Harness. An unknown name makes at() throw.
    const command::CommandEntry& tool(const std::string& name) const { return config.tools.at(name); }

    ToolBridgeConfig config;
    // Borrowed, not owned: the source a test puts here must outlive the calls. With null, only the
    // tool table is searched.
    const OfferedToolSource* offered = nullptr;
};

TEST(ToolBridge, FailuresAreAnsweredWithTheirProtocolCodeAndText) {
    const Harness bridge;
    struct Case {
        const char* tool;
        const char* arguments;
        int code;
        std::string message;
    };
    // The number 5.0 is refused for "limit" although its value is whole, because the JSON kind
    // decides and nothing is rounded. A null "source" counts as not given, and "_positional" does
    // not fill positional arguments, so both end as a missing argument and not as a wrong type.
    const Case cases[] = {
        {"x", nullptr, -32001, "MCP_CMD_NOT_FOUND: tool 'x' not registered"},
        {"demo_skill_list", R"({"limit": "5"})", -32002,
         "MCP_ARG_VALIDATION_FAILED: invalid value type for '--limit': expected Int"},
        {"demo_skill_list", R"({"limit": 5.0})", -32002,
         "MCP_ARG_VALIDATION_FAILED: invalid value type for '--limit': expected Int"},
        {"demo_skill_list", R"({"limit": 0})", -32002,
         "MCP_ARG_VALIDATION_FAILED: value 0 for '--limit' is below minimum 1"},
        {"demo_skill_list", R"({"format": "toml"})", -32002,
         R"(MCP_ARG_VALIDATION_FAILED: invalid value type for '--format': expected Enum(["json", "yaml"]))"},
        {"demo_skill_add", nullptr, -32002, "MCP_ARG_VALIDATION_FAILED: missing required argument '--source'"},
        {"demo_skill_add", R"({"source": null})", -32002,
         "MCP_ARG_VALIDATION_FAILED: missing required argument '--source'"},
        {"demo_skill_add", R"({"_positional": ["review"]})", -32002,
         "MCP_ARG_VALIDATION_FAILED: missing required argument '--source'"},
        // Two problems: only the first is reported.
        {"demo_skill_add", R"({"depth": "deep"})", -32002,
         "MCP_ARG_VALIDATION_FAILED: missing required argument '--source'"},
    };
    // The arguments may be a null pointer here; the message stream of GoogleTest prints that as
    // "(null)".
    for (const Case& c : cases)
        EXPECT_EQ(bridge.failure(c.tool, c.arguments), std::make_pair(c.code, c.message)) << c.tool << " " << c.arguments;
    // One harness serves all the cases, so a count of zero at the end proves that not one of the
    // refused calls ran its handler.
    EXPECT_EQ(handler_of(bridge.tool("demo_skill_list")).calls.load(), 0);
    EXPECT_EQ(handler_of(bridge.tool("demo_skill_add")).calls.load(), 0);
}

TEST(ToolBridge, ValidArgumentsReachTheHandlerConverted) {
    const Harness bridge;
    // "_positional" and the null "extra" are dropped without an error. The lines follow the order
    // of the names and not that of the request, so "format" comes before "limit".
    EXPECT_EQ(bridge.call("demo_skill_list", R"({"limit": 5, "format": "yaml", "_positional": ["x"], "extra": null})")
                  .output,
              "format = Choice yaml\nlimit = Int 5\n");
    EXPECT_EQ(handler_of(bridge.tool("demo_skill_list")).calls.load(), 1);
    EXPECT_EQ(bridge.call("demo_skill_add", R"({"source": "review"})").output, "source = String review\n");
}

TEST(ToolBridge, EveryArgumentKindAndTypeConvertsForTheHandler) {
    Harness bridge;
    const spec::ValueType formats = spec::ValueType::enumeration({"json", "yaml"});
    const spec::ValueType shells = spec::ValueType::enumeration({"bash", "zsh"});
    bridge.config.tools.emplace(
        "demo_every",
        tool_entry("every", {
                                spec::ArgSpec{.name = "force", .kind = spec::ArgKind::Flag, .value_type = spec::ValueType::boolean()},
                                spec::ArgSpec{.name = "source", .kind = spec::ArgKind::Positional},
                                spec::ArgSpec{.name = "limit", .value_type = spec::ValueType::integer()},
                                spec::ArgSpec{.name = "ratio", .value_type = spec::ValueType::floating()},
                                spec::ArgSpec{.name = "color", .value_type = spec::ValueType::boolean()},
                                spec::ArgSpec{.name = "format", .value_type = formats},
                                spec::ArgSpec{.name = "tag", .cardinality = spec::Cardinality::Repeated},
                                spec::ArgSpec{.name = "shell", .value_type = shells, .cardinality = spec::Cardinality::Repeated},
                                spec::ArgSpec{.name = "paths", .kind = spec::ArgKind::Positional,
                                              .cardinality = spec::Cardinality::Repeated},
                            }));
    // The limit is the largest signed 64-bit integer and must arrive without a detour through a
    // floating-point number, which would round it. The empty "paths" array stays a given value, an
    // empty list, and is not treated as absent.
    const ToolResult result = bridge.call("demo_every", R"({
        "force": true, "source": "./skills/review", "limit": 9223372036854775807, "ratio": 2.0,
        "color": false, "format": "json", "tag": ["a", "b"], "shell": ["zsh", "bash"], "paths": []
    })");
    EXPECT_EQ(result.output,
              "color = Bool false\n"
              "force = Bool true\n"
              "format = Choice json\n"
              "limit = Int 9223372036854775807\n"
              "paths = List[]\n"
              "ratio = Float 2\n"
              "shell = List[Choice zsh, Choice bash]\n"
              "source = String ./skills/review\n"
              "tag = List[String a, String b]\n");

    // JSON numbers keep their own kind: an integer does not fit a Float, nor a float an Int.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"ratio": 2})", "invalid value type for '--ratio': expected Float"},
        {R"({"limit": 9223372036854775808})", "invalid value type for '--limit': expected Int"},
        {R"({"force": "true"})", "invalid value type for '--force': expected Bool"},
        {R"({"source": 7})", "invalid value type for '--source': expected String"},
        {R"({"shell": ["zsh", "fish"]})", R"(invalid value type for '--shell': expected Enum(["bash", "zsh"]))"},
    };
    // The refused limit is one more than the largest Int; it is converted to a Float first, and so
    // fails on its type and not on a range. In the "shell" list, one text outside the enumeration
    // is enough to refuse the whole argument.
    for (const auto& [arguments, message] : refused)
        EXPECT_EQ(bridge.failure("demo_every", arguments).second, std::string("MCP_ARG_VALIDATION_FAILED: ") + message)
            << arguments;
}

TEST(ToolBridge, TheGateSeesTheRiskLevelAndCanStopTheCall) {
    struct Case {
        GateDecision answer;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {GateDecision::deny("writes are disabled"), -32005, "MCP_TOOL_DENIED: writes are disabled"},
        {GateDecision::fail("no terminal to ask"), -32006, "MCP_TOOL_GATE_FAILED: no terminal to ask"},
    };
    // Each answer gets a fresh harness and gate, so the call count and the recorded questions
    // belong to that one call.
    for (const Case& c : cases) {
        Harness bridge;
        auto gate = std::make_shared<RecordingGate>(c.answer);
        // The test keeps its own pointer to the gate, since the questions are read from it after
        // the call.
        bridge.config.gate = gate;
        EXPECT_EQ(bridge.failure("demo_skill_list", R"({"format": "yaml"})"), std::make_pair(c.code, c.message));
        EXPECT_EQ(handler_of(bridge.tool("demo_skill_list")).calls.load(), 0);
        // This has to be an ASSERT, because the next lines index the first question and must not
        // run on an empty list.
        ASSERT_EQ(gate->asked.size(), 1u);
        EXPECT_EQ(gate->asked[0].command_id, "list");
        EXPECT_EQ(gate->asked[0].values, Lines{"format = Choice yaml"});
    }

    // Invalid values never reach the gate.
    Harness bridge;
    auto gate = std::make_shared<RecordingGate>(GateDecision::allow());
    bridge.config.gate = gate;
    // Only the side effect matters here: failure() absorbs the expected error, so the test can go
    // on to look at the gate.
    bridge.failure("demo_skill_list", R"({"limit": "5"})");
    EXPECT_TRUE(gate->asked.empty());
    EXPECT_EQ(bridge.call("demo_skill_list", R"({"limit": 5})").output, "limit = Int 5\n");
    EXPECT_EQ(gate->asked.size(), 1u);
}

TEST(ToolBridge, RiskLevelFollowsOverridesThenCategoryThenTheDefault) {
    Harness bridge;
    struct Case {
        const char* id;
        std::optional<std::string> category;
        RiskLevel expected;
    };
    // "pinned" has the category "admin", which alone would make it Destructive, so its Normal can
    // only come from the override. "ops" has no level of its own and takes the default, as "bare"
    // does without a category.
    const Case cases[] = {
        {"deploy", "deployment", RiskLevel::Destructive}, {"grant", "admin", RiskLevel::Destructive},
        {"wipe", "destructive", RiskLevel::Destructive},  {"export", "data", RiskLevel::Sensitive},
        {"set", "config", RiskLevel::Sensitive},          {"check", "ops", RiskLevel::Sensitive},
        {"shout", "Config", RiskLevel::Sensitive},        {"bare", std::nullopt, RiskLevel::Sensitive},
        {"pinned", "admin", RiskLevel::Normal},
    };
    // The default is raised to Sensitive so that falling back to it can be told from the Normal of
    // a plain RiskPolicy. The override is keyed by the entry id "pinned", not by the tool name
    // "demo_pinned".
    bridge.config.risk_policy = RiskPolicy{.overrides = {{"pinned", RiskLevel::Normal}}, .default_level = RiskLevel::Sensitive};
    auto gate = std::make_shared<RecordingGate>(GateDecision::allow());
    bridge.config.gate = gate;
    for (const Case& c : cases) {
        const std::string tool = std::string("demo_") + c.id;
        bridge.config.tools.emplace(tool, tool_entry(c.id, {}, print_values(), c.category));
        EXPECT_EQ(bridge.config.risk_policy.classify(c.id, c.category), c.expected) << c.id;
        bridge.call(tool);
        // The gate is shared by all the cases and adds its questions at the end, so the last one
        // belongs to the call just made. It must show the same level that classify() gave
        // directly.
        EXPECT_EQ(gate->asked.back().level, c.expected) << c.id;
    }
    // The same "ops" that was Sensitive above is Normal here, which shows that its level came from
    // the configured default.
    EXPECT_EQ(RiskPolicy{}.classify("any", "ops"), RiskLevel::Normal);
}

TEST(ToolBridge, OfferedToolsAreSearchedAfterTheToolTable) {
    class Offers final : public OfferedToolSource {
    public:
        // Offers one tool of its own and one whose name is already in the table. The shadowed
        // entry takes no arguments and so could not give the "limit = Int 3" expected below. Each
        // request for the list is recorded, which lets the test count how often the source was
        // asked and for whom.
        std::vector<OfferedTool> list_tools_for_caller(const CallerContext* caller) const override {
            callers.push_back(caller);
            return {{"demo_private", tool_entry("private", {}, [](spec::ValidatedArgs, command::RunContext& c) { c.print_line("offered"); })},
                    {"demo_skill_list", tool_entry("shadowed", {})}};
        }
        mutable std::vector<const CallerContext*> callers;
    };
    Harness bridge;
    Offers offers;
    bridge.offered = &offers;
    const auto caller = std::make_shared<CallerContext>();

    EXPECT_EQ(tool_bridge_call(bridge.config, &offers, ToolCall{.tool_name = "demo_private", .caller = caller}).output,
              "offered\n");
    EXPECT_EQ(offers.callers, std::vector<const CallerContext*>{caller.get()});
    EXPECT_EQ(bridge.call("demo_skill_list", R"({"limit": 3})").output, "limit = Int 3\n");
    // Still one request: the name was found in the table, so the source was not asked for its
    // list.
    EXPECT_EQ(offers.callers.size(), 1u);
    EXPECT_EQ(bridge.failure("demo_missing").first, -32001);

    // Without a source, the tool that was found before gives the same not-found error as an
    // unknown name.
    bridge.offered = nullptr;
    EXPECT_EQ(bridge.failure("demo_private"), std::make_pair(-32001, std::string("MCP_CMD_NOT_FOUND: tool 'demo_private' not registered")));
}

TEST(ToolBridge, AFailingHandlerAnswersWithItsOwnMessageOnly) {
    Harness bridge;
    // The handler prints a line before it fails, and throws an error wrapped around another one.
    // Neither the printed line nor the inner "disk full" may show in the message the caller gets.
    bridge.config.tools.emplace("demo_nested", tool_entry("nested", {}, [](spec::ValidatedArgs, command::RunContext& context) {
                                    context.print_line("half done");
                                    try {
                                        throw std::runtime_error("disk full");
                                    } catch (...) {
                                        std::throw_with_nested(std::runtime_error("could not save the lock file"));
                                    }
                                }));
    // An int is not a std::exception and has no text of its own, so the answer falls back to
    // "unknown error".
    bridge.config.tools.emplace("demo_odd", tool_entry("odd", {}, [](spec::ValidatedArgs, command::RunContext&) { throw 42; }));

    try {
        bridge.call("demo_nested");
        FAIL() << "the call succeeded";
    } catch (const ToolBridgeError& error) {
        EXPECT_EQ(error.protocol_code(), -32003);
        EXPECT_EQ(error.kind(), ToolBridgeError::Kind::CommandExecutionFailed);
        EXPECT_STREQ(error.what(), "MCP_EXECUTION_FAILED: could not save the lock file");
        EXPECT_EQ(error.detail(), "could not save the lock file");
        // The bridge keeps the thrown object itself. What throw_with_nested throws also derives
        // from std::nested_exception, so the inner cause can still be reached from here.
        EXPECT_THROW(std::rethrow_exception(error.handler_error()), std::nested_exception);
    }
    EXPECT_EQ(bridge.failure("demo_odd"), std::make_pair(-32003, std::string("MCP_EXECUTION_FAILED: unknown error")));
}

TEST(ToolBridge, CapturesPrintedLinesAndTheStructuredResult) {
    Harness bridge;
    bridge.config.tools.emplace("demo_silent", tool_entry("silent", {}, [](spec::ValidatedArgs, command::RunContext&) {}));
    // The second set_result replaces the first as a whole and is not merged with it, so "replaced"
    // is missing from the reply. The byte 0xFF cannot occur in UTF-8 and is turned into U+FFFD in
    // the output; by default, dump() throws on a string that is not valid UTF-8.
    bridge.config.tools.emplace("demo_report", tool_entry("report", {}, [](spec::ValidatedArgs, command::RunContext& context) {
                                    context.print_line("first");
                                    context.print_line_flush("second");
                                    context.set_result({{"replaced", true}});
                                    context.set_result({{"skills", 2}});
                                    context.print_line("bad \xff byte");
                                }));

    const ToolResult silent = bridge.call("demo_silent");
    EXPECT_EQ(silent.output, "");
    EXPECT_EQ(silent.structured, std::nullopt);
    // A result without output is answered with the text "OK", and without a structured value the
    // reply has no "structuredContent" member at all.
    EXPECT_EQ(tool_result_reply(silent).dump(),
              R"({"content":[{"text":"OK","type":"text"}],"isError":false})");

    const ToolResult report = bridge.call("demo_report");
    EXPECT_EQ(report.output, "first\nsecond\nbad \uFFFD byte\n");
    EXPECT_EQ(tool_result_reply(report).dump(),
              R"({"content":[{"text":"first\nsecond\nbad )"
              "\uFFFD"
              R"( byte\n","type":"text"}],"isError":false,"structuredContent":{"skills":2}})");
}

TEST(ToolBridge, HandlersGetTheCallersContextAndTheConfiguredServices) {
    struct Service final : command::RunService {};
    Harness bridge;
    bridge.config.services.second = std::make_shared<Service>();
    const auto caller = std::make_shared<CallerContext>();
    // The lambda refers to the harness and the caller by reference, which is sound because the
    // call ends before either goes out of scope.
    bridge.config.tools.emplace("demo_look", tool_entry("look", {}, [&](spec::ValidatedArgs, command::RunContext& context) {
                                    EXPECT_EQ(context.registry(), nullptr);
                                    EXPECT_EQ(context.global_args(), nullptr);
                                    EXPECT_EQ(context.caller_service(), caller);
                                    EXPECT_EQ(context.second_service(), bridge.config.services.second.get());
                                    EXPECT_EQ(context.third_service(), nullptr);
                                    EXPECT_EQ(&context.progress(), &command::silent_progress());
                                    context.print_line("looked");
                                }));
    // The "looked" line proves that the handler ran; without it, the expectations inside the
    // lambda could be skipped unnoticed.
    EXPECT_EQ(tool_bridge_call(bridge.config, nullptr, ToolCall{.tool_name = "demo_look", .caller = caller}).output,
              "looked\n");
}

TEST(ToolBridge, ConcurrentCallsKeepTheirOutputApart) {
    Harness bridge;
    bridge.config.tools.emplace(
        "demo_echo", tool_entry("echo", {spec::ArgSpec{.name = "word", .cardinality = spec::Cardinality::Required}},
                                [](spec::ValidatedArgs args, command::RunContext& context) {
                                    std::vector<std::thread> workers;
                                    for (int i = 0; i < 4; ++i)
                                        workers.emplace_back([&] {
                                            for (int line = 0; line < 50; ++line) context.print_line(args.get("word")->text());
                                        });
                                    // The workers use args and context by reference, so they must
                                    // all be joined before the handler returns.
                                    for (std::thread& worker : workers) worker.join();
                                    context.set_result(args.get("word")->text());
                                }));
    std::vector<ToolResult> results(8);
    std::vector<std::thread> calls;
    // The results have their full size before the threads start, so each thread writes a slot of
    // its own and nothing moves. The index is captured by value because the loop goes on changing
    // its own copy.
    for (std::size_t i = 0; i < results.size(); ++i)
        calls.emplace_back([&, i] {
            const std::string arguments = R"({"word": "w)" + std::to_string(i) + R"("})";
            results[i] = bridge.call("demo_echo", arguments.c_str());
        });
    for (std::thread& call : calls) call.join();

    for (std::size_t i = 0; i < results.size(); ++i) {
        std::string expected;
        // Four workers with 50 lines each make 200 lines per call. All of them are alike, so their
        // order does not matter, but a lost or torn line, or one from another of the eight calls,
        // breaks the comparison.
        for (int line = 0; line < 200; ++line) expected += "w" + std::to_string(i) + "\n";
        EXPECT_EQ(results[i].output, expected);
        EXPECT_EQ(results[i].structured, nlohmann::json("w" + std::to_string(i)));
    }
}

}  // namespace
}  // namespace plumewise::framework::tool_bridge
