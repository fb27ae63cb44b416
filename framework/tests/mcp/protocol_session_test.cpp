/*
 * Sends JSON-RPC messages to an McpSession and compares its replies, mostly as whole JSON values.
 * SessionFixture builds the chain the messages pass through: a command registry becomes a tool
 * set, a server handler serves that set, an optional write policy wraps the handler, and the
 * session sits on top. Legacy requests follow an initialize message, while requests with complete
 * latest metadata need none. Tests attach resources and per-caller tools through the fixture's
 * shared pointers after the session has been built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "../app/log_capture.hpp"
#include "plumewise/framework/mcp/mcp_error.hpp"
#include "plumewise/framework/mcp/protocol_session.hpp"
#include "../tool_bridge/bridge_harness.hpp"
#include "rpc_request.hpp"

namespace plumewise::framework::mcp {
namespace {

using nlohmann::json;

constexpr const char* kVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

// Holds both fields that the latest rules require. Leaving one out yields Invalid params, so the
// cases for incomplete metadata build their own object instead.
json latest_meta() { return {{kVersionKey, "2026-07-28"}, {kCapabilitiesKey, json::object()}}; }

using test::request;

// The id is fixed at 1, so a reply to this message is expected as result_of(1, ...).
json initialize_request(const std::string& version) {
    return request(1, "initialize", {{"protocolVersion", version}, {"capabilities", json::object()}});
}

// A session over a tool set of three commands: one printing its values, one silent with a
// structured result, and a write command.
struct SessionFixture {
    // Shared with the server handler, so a per-caller provider set here later is seen by a session
    // that already exists.
    std::shared_ptr<McpToolSet> tools;
    // Kept as the concrete type because tests call set_resources on it, which has to work whether
    // or not a policy handler stands in front.
    std::shared_ptr<McpServerHandler> inner;
    // What the session talks to: `inner` itself, or the write policy wrapped around it.
    std::shared_ptr<McpHandler> handler;
    std::unique_ptr<McpSession> session;
    // Kept as a member so that a test can read its handler's call count after the session has
    // refused the tool.
    command::CommandEntry write_entry = testing::tool_entry("add", {});

    explicit SessionFixture(bool hide_writes = false) {
        command::CommandRegistry registry;
        spec::ArgSpec watch{.name = "watch", .kind = spec::ArgKind::Flag, .value_type = spec::ValueType::boolean()};
        // Takes the flag out of the tool's input: the schema of app_echo lists just `name`, and a
        // `watch` value sent by a client is left out of the printed values.
        watch.tool_input = false;
        registry.register_command(
            command::CommandPath::of({"echo"}),
            testing::tool_entry("echo", {spec::ArgSpec{.name = "name", .cardinality = spec::Cardinality::Required}, watch}));
        // Prints before it throws, so the result shows that output made before a failure is kept
        // and comes ahead of the error text.
        registry.register_command(command::CommandPath::of({"fail"}), testing::tool_entry("fail", {}, [](spec::ValidatedArgs, command::RunContext& c) {
                                      c.print_line("half done");
                                      throw std::runtime_error("it broke");
                                  }));
        // Prints nothing. The reply then carries the text "OK" and puts the JSON value under
        // structuredContent.
        registry.register_command(command::CommandPath::of({"quiet"}), testing::tool_entry("quiet", {}, [](spec::ValidatedArgs, command::RunContext& c) {
                                      c.set_result(json{{"done", true}});
                                  }));
        // Path parts are joined to the "app" prefix with underscores, so this command is listed as
        // app_skill_add.
        registry.register_command(command::CommandPath::of({"skill", "add"}), write_entry);
        tools = std::make_shared<McpToolSet>(McpToolSet::from_registry(registry, "app", true));
        inner = std::make_shared<McpServerHandler>(tools, TransportMode::Http);
        // Gives a thrown failure a status unlike the 1 of a rejected argument, so the expected
        // texts tell the two paths apart.
        inner->set_failure_status([](const std::exception_ptr&) { return 2; });
        handler = inner;
        // The denied set also names a tool that does not exist, which must disturb neither the
        // listing nor the calls.
        if (hide_writes)
            handler = std::make_shared<WriteToolPolicyHandler>(
                inner, std::make_shared<const std::set<std::string, std::less<>>>(
                           std::set<std::string, std::less<>>{"app_skill_add", "app_not_a_tool"}));
        session = std::make_unique<McpSession>(handler, ServerIdentity{"app", "1.0.0"});
    }

    // A message without an answer becomes a plain JSON string, so one equality check covers both
    // outcomes. Real replies are objects and cannot be mistaken for it.
    json send(const json& message) { return session->handle(message, {}).value_or(json("no reply")); }
    // Repeats the handshake before each message and discards its reply, so a test can call this
    // several times on one session.
    json initialized_send(const json& message) {
        send(initialize_request("2025-06-18"));
        return send(message);
    }
};

// Builds an error without a `data` member; a case that expects one has to add it.
json error_of(int id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json result_of(int id, json result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

// One fixture serves the whole table, since none of these messages needs a handshake first.
TEST(McpSession, RefusesMessagesThatAreNotRequestsAndNeverAnswersNotifications) {
    SessionFixture fixture;
    struct Case {
        const char* what;
        json message;
        json reply;
    };
    // The reply repeats the request's id when that id is usable: 3 comes back although the version
    // member is missing, whereas an object as id gives the general invalid request reply. A batch
    // is refused as a whole even though the ping inside it is valid. The last two entries, one
    // without an id and one without a method, get no answer at all.
    const Case cases[] = {
        {"a batch", json::array({request(1, "ping")}), invalid_request_reply()},
        {"a number", json(5), invalid_request_reply()},
        {"no version member", json{{"id", 3}, {"method", "ping"}}, error_of(3, kInvalidRequest, "Invalid Request")},
        {"a method that is not text", json{{"jsonrpc", "2.0"}, {"id", 3}, {"method", 1}},
         error_of(3, kInvalidRequest, "Invalid Request")},
        {"an id that is an object", json{{"jsonrpc", "2.0"}, {"id", json::object()}, {"method", "ping"}},
         invalid_request_reply()},
        {"params that are a list", request(4, "ping", json::array()), error_of(4, kInvalidParams, "Invalid params")},
        {"a notification", json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, json("no reply")},
        {"a client's answer", json{{"jsonrpc", "2.0"}, {"id", 9}, {"result", json::object()}}, json("no reply")},
    };
    for (const Case& c : cases) EXPECT_EQ(fixture.send(c.message), c.reply) << c.what;
}

TEST(McpSession, NegotiatesALegacyVersionAndAnnouncesOnlyTools) {
    // Pairs the version asked for with the one agreed. The three older versions are echoed.
    // 2026-07-28 works without a handshake, so initialize does not agree to it and answers
    // 2025-11-25, just as it does for the unknown 1999-01-01.
    const std::pair<std::string, std::string> cases[] = {
        {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"}, {"2024-11-05", "2024-11-05"},
        {"2026-07-28", "2025-11-25"}, {"1999-01-01", "2025-11-25"},
    };
    for (const auto& [asked, agreed] : cases) {
        // A new session for each version keeps an earlier handshake from influencing the next one.
        SessionFixture fixture;
        EXPECT_EQ(fixture.send(initialize_request(asked)),
                  result_of(1, {{"capabilities", {{"tools", json::object()}}},
                                {"protocolVersion", agreed},
                                {"serverInfo", {{"name", "app"}, {"version", "1.0.0"}}}}))
            << asked;
    }
}

TEST(McpSession, BeforeTheHandshakeAnswersPingAndDropsNotifications) {
    SessionFixture fixture;
    // Has to exist before the notification is sent, or the log line would be missed.
    const app::LogCapture log;
    EXPECT_EQ(fixture.send(request(2, "ping")), result_of(2, json::object()));
    EXPECT_EQ(fixture.send(json{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}}), json("no reply"));
    // Compares everything captured so far, so the ping sent earlier must have logged nothing.
    EXPECT_EQ(log.lines(), "hearthdeck::mcp|debug|dropping a client notification received before the first request\n");
    // Without a handshake the metadata has to identify the client. An empty object lacks both
    // fields, and the message names them together instead of stopping at the first.
    EXPECT_EQ(fixture.send(request(3, "tools/list", {{"_meta", json::object()}})),
              error_of(3, kInvalidParams,
                       "request _meta is missing or has malformed required fields: "
                       "io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities"));
    // The stateless revision needs no handshake.
    EXPECT_EQ(fixture.send(request(4, "tools/list", {{"_meta", latest_meta()}})).at("result").at("tools").size(), 4U);
}

TEST(McpSession, ChecksRequestMetaInOrder) {
    SessionFixture fixture;
    // Puts the session under legacy rules. Requests without metadata follow them, while a version
    // named in _meta decides the rules for that one request.
    fixture.send(initialize_request("2025-06-18"));
    // Built once because the list of supported versions is needed twice: in this error and in the
    // expected discovery reply.
    json unsupported = error_of(5, kUnsupportedProtocolVersion, "Unsupported protocol version");
    unsupported["error"]["data"] = {
        {"requested", "1999-01-01"},
        {"supported", {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"}}};
    struct Case {
        const char* what;
        json message;
        json reply;
    };
    // The entries fix the order of the checks. The version comes first: 1999-01-01 is reported as
    // unsupported although capabilities are missing too. The required fields come next: a ping
    // with the latest version but no capabilities gets Invalid params. The method is looked at
    // last, so the same ping with complete metadata gets kMethodNotFound. Discovery demands the
    // metadata even after a legacy handshake.
    const Case cases[] = {
        {"a legacy ping", request(5, "ping"), result_of(5, json::object())},
        {"a ping under the latest rules", request(5, "ping", {{"_meta", latest_meta()}}),
         error_of(5, kMethodNotFound, "ping")},
        {"an unknown version", request(5, "tools/list", {{"_meta", {{kVersionKey, "1999-01-01"}}}}), unsupported},
        {"the latest version without capabilities", request(5, "ping", {{"_meta", {{kVersionKey, "2026-07-28"}}}}),
         error_of(5, kInvalidParams,
                  "request _meta is missing or has malformed required fields: io.modelcontextprotocol/clientCapabilities")},
        {"discovery without meta", request(5, "server/discover"),
         error_of(5, kInvalidParams,
                  "request _meta is missing or has malformed required fields: "
                  "io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities")},
        {"discovery", request(5, "server/discover", {{"_meta", latest_meta()}}),
         result_of(5, {{"capabilities", {{"tools", json::object()}}},
                       {"serverInfo", {{"name", "app"}, {"version", "1.0.0"}}},
                       {"supportedVersions", unsupported["error"]["data"]["supported"]}})},
        {"an unknown method", request(5, "prompts/list"), error_of(5, kMethodNotFound, "prompts/list")},
        {"templates without resources", request(5, "resources/templates/list"),
         error_of(5, kMethodNotFound, "resources/templates/list")},
        {"an empty resource list", request(5, "resources/list"), result_of(5, {{"resources", json::array()}})},
        {"a call without a name", request(5, "tools/call", json::object()),
         error_of(5, kInvalidParams, "Invalid params: 'name' must be a string")},
    };
    for (const Case& c : cases) EXPECT_EQ(fixture.send(c.message), c.reply) << c.what;
}

TEST(McpSession, CallsToolsThroughTheBridge) {
    SessionFixture fixture;
    // Sends all calls with id 7, which is why the expected replies below share that id.
    const auto call = [&](json params) { return fixture.initialized_send(request(7, "tools/call", std::move(params))); };
    EXPECT_EQ(call({{"name", "app_echo"}, {"arguments", {{"name", "x"}}}}),
              result_of(7, {{"content", {{{"type", "text"}, {"text", "name = String x\n"}}}}, {"isError", false}}));
    EXPECT_EQ(call({{"name", "app_quiet"}}),
              result_of(7, {{"content", {{{"type", "text"}, {"text", "OK"}}}},
                            {"isError", false},
                            {"structuredContent", {{"done", true}}}}));
    // A command-line-only argument is no input: its value never reaches the command.
    EXPECT_EQ(call({{"name", "app_echo"}, {"arguments", {{"name", "x"}, {"watch", true}}}}),
              result_of(7, {{"content", {{{"type", "text"}, {"text", "name = String x\n"}}}}, {"isError", false}}));
    // The tool's own failures reach the agent as results; only the protocol's are errors.
    const auto failed = [](const std::string& text) {
        return result_of(7, {{"content", {{{"type", "text"}, {"text", text}}}}, {"isError", true}});
    };
    // A missing argument is found before the command runs, so the status is 1 and not the 2 set by
    // the fixture.
    EXPECT_EQ(call({{"name", "app_echo"}}),
              failed("Error: MCP_ARG_VALIDATION_FAILED: missing required argument '--name'\nexit status: 1\n"));
    // A list holding one string is not unwrapped into that string; it counts as a wrong type.
    EXPECT_EQ(call({{"name", "app_echo"}, {"arguments", {{"name", json::array({"x"})}}}}),
              failed("Error: MCP_ARG_VALIDATION_FAILED: invalid value type for '--name': expected String\nexit status: 1\n"));
    // The text joins the command's own output, the exception message and the status 2 from the
    // fixture's failure hook.
    EXPECT_EQ(call({{"name", "app_fail"}}), failed("half done\nError: it broke\nexit status: 2\n"));
    // An unknown tool is a fault of the request and not of a command, so the reply has an error
    // member and no result.
    EXPECT_EQ(call({{"name", "nope"}}), error_of(7, -32001, "MCP_CMD_NOT_FOUND: tool 'nope' not registered"));

    const json tools = fixture.send(request(8, "tools/list")).at("result").at("tools");
    const auto echo = std::find_if(tools.begin(), tools.end(), [](const json& tool) { return tool.at("name") == "app_echo"; });
    // Must stop the test here, because the next check dereferences the iterator.
    ASSERT_NE(echo, tools.end());
    // `watch` is absent although the command declares it, because the fixture turned off its
    // tool_input.
    EXPECT_EQ(echo->at("inputSchema"),
              json::parse(R"({"properties":{"name":{"type":"string"}},"required":["name"],"type":"object"})"));
}

TEST(McpSession, HidesAndRefusesWriteToolsWithoutRunningThem) {
    // Passing true puts the write policy between the session and the server handler.
    SessionFixture fixture(true);
    const json tools = fixture.initialized_send(request(2, "tools/list")).at("result").at("tools");
    std::vector<std::string> listed;
    for (const json& tool : tools) listed.push_back(tool.at("name"));
    // The write command is missing from the list, and the denied name that matches no tool has
    // left no trace.
    EXPECT_EQ(listed, (std::vector<std::string>{"app_echo", "app_fail", "app_quiet"}));
    // Hiding a tool from the list would not stop a client that already knows its name, so a direct
    // call must be refused as well.
    EXPECT_EQ(fixture.send(request(3, "tools/call", {{"name", "app_skill_add"}})),
              error_of(3, kToolDenied,
                       "MCP_TOOL_DENIED: 'app_skill_add' mutates state and is disabled on this server. Restart it as "
                       "`app mcp serve --enable-write` to allow write tools."));
    // Shows that the refusal came before the command and not after its change was made.
    EXPECT_EQ(testing::handler_of(fixture.write_entry).calls, 0);
}

TEST(McpSession, PerCallerToolsFollowTheStaticOnesAndAFailingTaskIsAnInternalError) {
    SessionFixture fixture;
    auto provider = std::make_shared<PerCallerToolProvider>();
    // Returns one name that collides with a static command and one name twice. The second "mine"
    // has its own description, so the listing reveals which of the two was kept.
    provider->tools = [](const tool_bridge::CallerContext*) {
        const ToolSource source{.visibility = std::nullopt, .annotations = json(), .command = testing::tool_entry("p", {})};
        return std::vector<PerCallerTool>{{"app_echo", source, std::nullopt},
                                          {"mine", source, std::nullopt},
                                          {"mine", source, McpToolDefinition{"second", json::object()}}};
    };
    // The test keeps its own pointer to the provider and can replace the function later without
    // registering it again.
    fixture.tools->set_per_caller(provider);
    const app::LogCapture log;
    const json tools = fixture.initialized_send(request(2, "tools/list")).at("result").at("tools");
    // Four static commands plus a single "mine"; app_echo is not listed a second time.
    ASSERT_EQ(tools.size(), 5U);
    EXPECT_EQ(tools.back().at("name"), "mine");
    // This is the description of the test command and not "second", so the first pair won.
    EXPECT_EQ(tools.back().at("description"), "A tool of the tests");
    EXPECT_EQ(log.lines(),
              "hearthdeck::mcp|warning|MCP per-caller tool 'app_echo' collides with a statically registered command; "
              "the static command wins and the per-caller one is not listed\n"
              "hearthdeck::mcp|warning|MCP per-caller tool provider returned the name 'mine' more than once in one "
              "result; the first pair wins and later ones are dropped\n");

    // Replaces the function in the provider that is already registered, so the next lookup throws.
    provider->tools = [](const tool_bridge::CallerContext*) -> std::vector<PerCallerTool> { throw std::runtime_error("boom"); };
    // No static tool is called "absent", so the lookup goes on to the provider, and its exception
    // comes back as kTaskPanicked instead of escaping from the session.
    EXPECT_EQ(fixture.send(request(3, "tools/call", {{"name", "absent"}})),
              error_of(3, kTaskPanicked, "MCP_INTERNAL_ERROR: task panicked: boom"));
}

// Returns a fixed text for any URI, which lets the text in a reply show which registry entry was
// chosen.
class FixedResource final : public McpResourceProvider {
public:
    explicit FixedResource(std::string text) : text_(std::move(text)) {}
    std::optional<McpResourceContents> read(const std::string&) const override {
        // Empty text stands for a resource that is registered but has nothing to give; the session
        // reports it as not found.
        if (text_.empty()) return std::nullopt;
        return McpResourceContents{.content = text_, .mime_type = "text/plain", .meta = json{{"k", 1}}};
    }

private:
    std::string text_;
};

// Uses the URI as the name too and leaves the entry's MIME type unset, so the type seen in a reply
// comes from the provider's read.
std::shared_ptr<const McpResourceEntry> resource(std::string uri, std::string text) {
    return std::make_shared<const McpResourceEntry>(McpResourceEntry{
        .uri = uri, .name = uri, .description = std::nullopt, .mime_type = std::nullopt,
        .provider = std::make_shared<FixedResource>(std::move(text))});
}

TEST(McpSession, ReadsTheBestMatchingResource) {
    SessionFixture fixture;
    auto registry = std::make_shared<McpResourceRegistry>();
    // Sets up competing entries: an exact one, a short prefix, and a longer prefix registered
    // twice. An exact match wins first, then the longest prefix, and for equal prefixes the later
    // registration.
    registry->add_prefix("doc://", resource("doc://", "short prefix"));
    registry->add_prefix("doc://a/", resource("doc://a/", "first long prefix"));
    registry->add_prefix("doc://a/", resource("doc://a/", "later long prefix"));
    registry->add_exact("doc://a/b", resource("doc://a/b", "exact"));
    registry->add_exact("doc://empty", resource("doc://empty", ""));
    fixture.inner->set_resources(registry);
    fixture.send(initialize_request("2025-06-18"));

    const auto read = [&](const std::string& uri) { return fixture.send(request(4, "resources/read", {{"uri", uri}})); };
    const json item = read("doc://a/b").at("result").at("contents").at(0);
    EXPECT_EQ(item, (json{{"_meta", {{"k", 1}}}, {"mimeType", "text/plain"}, {"text", "exact"}, {"uri", "doc://a/b"}}));
    EXPECT_EQ(read("doc://a/c").at("result").at("contents").at(0).at("text"), "later long prefix");
    EXPECT_EQ(read("doc://z").at("result").at("contents").at(0).at("text"), "short prefix");
    EXPECT_EQ(read("do"), error_of(4, kResourceNotFound, "MCP_RESOURCE_NOT_FOUND: resource 'do' not registered"));
    EXPECT_EQ(read("doc://empty"),
              error_of(4, kResourceNotFound, "MCP_RESOURCE_NOT_FOUND: resource 'doc://empty' not registered"));
    EXPECT_EQ(fixture.send(request(5, "resources/templates/list")), result_of(5, {{"resourceTemplates", json::array()}}));
    // Counts all registrations, two exact and three prefixes, including the prefix entry that was
    // overridden and the one without content.
    EXPECT_EQ(fixture.send(request(6, "resources/list")).at("result").at("resources").size(), 5U);
}

// A provider whose every read fails with `failure`.
class FailingResource final : public McpResourceProvider {
public:
    explicit FailingResource(std::function<void()> failure) : failure_(std::move(failure)) {}
    std::optional<McpResourceContents> read(const std::string&) const override {
        // The cases below throw here, so the return that follows just satisfies the signature.
        failure_();
        return std::nullopt;
    }

private:
    std::function<void()> failure_;
};

TEST(McpSession, OnlyARequestErrorAnswersWithItsOwnCode) {
    // A request error keeps its code, message and data. Serve errors, deploy errors and other
    // exceptions become kInternalError, with their text after "Internal error: ".
    const struct {
        const char* what;
        std::function<void()> failure;
        json reply;
    } cases[] = {
        {"request error", [] { throw McpError(kInvalidParams, "bad uri", json{{"uri", "x"}}); },
         {{"jsonrpc", "2.0"}, {"id", 4}, {"error", {{"code", kInvalidParams}, {"message", "bad uri"}, {"data", {{"uri", "x"}}}}}}},
        {"serve error", [] { throw McpError::serve("the server stopped"); },
         error_of(4, kInternalError, "Internal error: the server stopped")},
        {"deploy error", [] { throw McpError::deploy("refused"); }, error_of(4, kInternalError, "Internal error: refused")},
        {"other failure", [] { throw std::runtime_error("boom"); }, error_of(4, kInternalError, "Internal error: boom")},
    };
    for (const auto& c : cases) {
        // The entry holds a single failure, so each case gets its own registry and session.
        SessionFixture fixture;
        auto registry = std::make_shared<McpResourceRegistry>();
        registry->add_exact("doc://x", std::make_shared<const McpResourceEntry>(McpResourceEntry{
                                           .uri = "doc://x", .name = "x", .description = std::nullopt,
                                           .mime_type = std::nullopt,
                                           .provider = std::make_shared<FailingResource>(c.failure)}));
        fixture.inner->set_resources(registry);
        fixture.send(initialize_request("2025-06-18"));
        EXPECT_EQ(fixture.send(request(4, "resources/read", {{"uri", "doc://x"}})), c.reply) << c.what;
    }
}

}  // namespace
}  // namespace plumewise::framework::mcp
