/*
 * Exercises the MCP endpoint over HTTP: what it refuses, how a session runs from initialize to
 * DELETE, requests that need no session, and tool calls that overlap. Most tests call the router's
 * handler in process through Endpoint, which supplies the headers of an acceptable request so that
 * a test names only what it changes. An initialize answer carries the session id in a header, and
 * later requests must send it back unless their _meta makes them stateless. The last test runs a
 * real server with two httplib clients on threads of their own.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <thread>

#include "plumewise/framework/mcp/http_transport.hpp"
#include "plumewise/framework/mcp/mcp_serve_support.hpp"
#include "../tool_bridge/bridge_harness.hpp"
#include "deep_messages.hpp"
#include "rpc_request.hpp"

namespace plumewise::framework::mcp {
namespace {

using api::Request;
using api::Response;
using nlohmann::json;

// Both types have to be named: a request that accepts only application/json is answered with 406.
constexpr const char* kBothForms = "application/json, text/event-stream";

using test::request;

const json kInitialize = request(1, "initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()}});
// Carries no id, which makes it a JSON-RPC notification; the endpoint answers it with 202 and an
// empty body.
const json kInitialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
// Sent as a request's _meta, this lets the endpoint answer without an Mcp-Session-Id header.
const json kLatestMeta = {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
                          {"io.modelcontextprotocol/clientCapabilities", json::object()}};

// The command "echo" is offered as the tool "app_echo", with the "app" given here in front; the
// tests look for that name.
std::shared_ptr<const McpToolSet> echo_tools() {
    command::CommandRegistry registry;
    registry.register_command(command::CommandPath::of({"echo"}), testing::tool_entry("echo", {spec::ArgSpec{.name = "name"}}));
    return std::make_shared<const McpToolSet>(McpToolSet::from_registry(registry, "app", false));
}

// Every call makes a new handler, while the captured tool set is shared and const.
McpHandlerFactory factory_of(std::shared_ptr<const McpToolSet> tools) {
    return [tools = std::move(tools)] { return std::make_shared<McpServerHandler>(tools, TransportMode::Http); };
}

// The endpoint at /mcp, asked in process the way the HTTP server hands it requests.
struct Endpoint {
    // Each Endpoint builds its own service, so sessions opened in one test are not known in
    // another.
    explicit Endpoint(HttpSessionLimits limits = {})
        : handler(mcp_http_router("/mcp", std::make_shared<McpHttpService>(factory_of(echo_tools()),
                                                                           ServerIdentity{"app", "1"}, std::move(limits)))) {}

    Response send(const std::string& method, const std::string& path, const std::string& body = "",
                  api::Headers headers = {}) const {
        Request request{.method = method, .path = path, .body = body};
        request.headers = {{"Host", "127.0.0.1:8080"}, {"Accept", kBothForms}, {"Content-Type", "application/json"}};
        for (auto& [name, value] : headers) {
            // Erased first so that the test's value replaces the default; emplace alone would not
            // overwrite it.
            request.headers.erase(name);
            request.headers.emplace(name, value);
        }
        return handler(request);
    }
    Response post(const json& message, api::Headers headers = {}) const {
        return send("POST", "/mcp", message.dump(), std::move(headers));
    }
    // Uses EXPECT because ASSERT macros only work in functions returning void. After a failed
    // opening the caller may therefore get an empty id and fail again at its next request.
    std::string open_session() const {
        const Response opened = post(kInitialize);
        EXPECT_EQ(opened.status, 200) << opened.body;
        return opened.header("Mcp-Session-Id").value_or("");
    }

    api::Handler handler;
};

api::Headers headers(std::initializer_list<std::pair<const std::string, std::string>> items) { return api::Headers(items); }

TEST(McpHttpTransport, RefusesWhatIsNotOneMessageForThisMachine) {
    const Endpoint endpoint;
    struct Case {
        const char* what;
        std::string method, path, body;
        api::Headers headers;
        int status;
        std::string answer;  ///< the start of the body
    };
    const json list = request(2, "tools/list");
    // The Origin rows keep the default Host and differ from its origin in host, port or scheme,
    // and each is refused. Broken JSON gives code -32700, while a batch, which does parse, gives
    // -32600. A missing session id is a 400, but an unknown one is a 404.
    const Case cases[] = {
        {"no stream to open", "GET", "/mcp", "", {}, 405, ""},
        {"below the path", "GET", "/mcp/anything", "", {}, 405, ""},
        {"another path", "POST", "/other", list.dump(), {}, 404, ""},
        {"a name that is not this machine", "POST", "/mcp", list.dump(), headers({{"Host", "rebind.example"}}), 403,
         "Forbidden: the Host"},
        {"a page of another site", "POST", "/mcp", list.dump(), headers({{"Origin", "http://evil.example"}}), 403,
         "Forbidden: Origin"},
        {"a name that only starts like this machine", "POST", "/mcp", list.dump(),
         headers({{"Origin", "http://127.0.0.1.evil.example"}}), 403, "Forbidden: Origin"},
        {"a page of this machine on another port", "POST", "/mcp", list.dump(),
         headers({{"Origin", "http://localhost:5173"}}), 403, "Forbidden: Origin"},
        {"a page of this address on another port", "POST", "/mcp", list.dump(),
         headers({{"Origin", "http://127.0.0.1:5173"}}), 403, "Forbidden: Origin"},
        {"its own origin, over https", "POST", "/mcp", list.dump(), headers({{"Origin", "https://127.0.0.1:8080"}}),
         403, "Forbidden: Origin"},
        {"only JSON accepted", "POST", "/mcp", list.dump(), headers({{"Accept", "application/json"}}), 406, "Not Acceptable"},
        {"not JSON sent", "POST", "/mcp", list.dump(), headers({{"Content-Type", "text/plain"}}), 415, "Unsupported"},
        {"not JSON at all", "POST", "/mcp", "{\"jsonrpc\":", {}, 400, R"({"error":{"code":-32700)"},
        {"a batch", "POST", "/mcp", json::array({list}).dump(), {}, 400, R"({"error":{"code":-32600)"},
        {"no session", "POST", "/mcp", list.dump(), {}, 400, "Bad Request: the Mcp-Session-Id header is required"},
        {"an unknown session", "POST", "/mcp", list.dump(), headers({{"Mcp-Session-Id", "0123"}}), 404, "Not Found"},
        {"no session to end", "DELETE", "/mcp", "", {}, 400, "Bad Request"},
    };
    for (const Case& c : cases) {
        const Response answer = endpoint.send(c.method, c.path, c.body, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        // Every string starts with the empty string, so rows with an empty answer check the status
        // only.
        EXPECT_TRUE(answer.body.starts_with(c.answer)) << c.what << ": " << answer.body;
        if (c.status == 405) EXPECT_EQ(answer.header("Allow"), "POST, DELETE");
    }
    // Its own origin passes, as on the API; so does no Origin at all (command-line clients).
    EXPECT_EQ(endpoint.post(kInitialize, headers({{"Origin", "http://127.0.0.1:8080"}})).status, 200);
    // The same Origin was refused above. It passes here because the Host now matches it, so the
    // two are compared with each other and not with a fixed list.
    EXPECT_EQ(endpoint.post(kInitialize, headers({{"Origin", "http://localhost:5173"}, {"Host", "localhost:5173"}})).status,
              200);
    EXPECT_EQ(endpoint.post(kInitialize).status, 200);
}

TEST(McpHttpTransport, ServesASessionFromInitializeUntilItIsEnded) {
    const Endpoint endpoint;
    const Response opened = endpoint.post(kInitialize);
    ASSERT_EQ(opened.status, 200);
    EXPECT_EQ(opened.header("Content-Type"), "application/json");
    EXPECT_EQ(json::parse(opened.body).at("result").at("protocolVersion"), "2025-06-18");
    const std::string id = opened.header("Mcp-Session-Id").value_or("");
    ASSERT_EQ(id.size(), 32U);
    // Reused by every request up to the DELETE, and again after it to show that the same id no
    // longer works.
    const api::Headers in_session = headers({{"Mcp-Session-Id", id}, {"MCP-Protocol-Version", "2025-06-18"}});

    const Response initialized = endpoint.post(kInitialized, in_session);
    EXPECT_EQ(initialized.status, 202);
    EXPECT_EQ(initialized.body, "");
    const Response listed = endpoint.post(request(2, "tools/list"), in_session);
    ASSERT_EQ(listed.status, 200);
    EXPECT_EQ(json::parse(listed.body).at("result").at("tools").at(0).at("name"), "app_echo");
    const Response called = endpoint.post(request(3, "tools/call", {{"name", "app_echo"}, {"arguments", {{"name", "x"}}}}),
                                          in_session);
    EXPECT_EQ(json::parse(called.body).at("result").at("content").at(0).at("text"), "name = String x\n");
    // The session id is still valid here, so the 400 comes from the version header alone; an ended
    // session would give 404.
    const Response old_version =
        endpoint.post(request(4, "ping"), headers({{"Mcp-Session-Id", id}, {"MCP-Protocol-Version", "1999-01-01"}}));
    EXPECT_EQ(old_version.status, 400);
    EXPECT_EQ(old_version.body, "Bad Request: unsupported MCP-Protocol-Version '1999-01-01'");

    EXPECT_EQ(endpoint.send("DELETE", "/mcp", "", in_session).status, 200);
    // Once ended, the id is treated like one that never existed, for requests and for a second
    // DELETE alike.
    EXPECT_EQ(endpoint.post(request(5, "tools/list"), in_session).status, 404);
    EXPECT_EQ(endpoint.send("DELETE", "/mcp", "", in_session).status, 404);
}

TEST(McpHttpTransport, AnswersDeeplyNestedMessagesWithAParseErrorAndServesOn) {
    const Endpoint endpoint;
    for (const testing::DeepMessage& message : testing::deep_initialize_messages()) {
        const Response refused = endpoint.send("POST", "/mcp", message.text);
        EXPECT_EQ(refused.status, 400) << message.what;
        // Some of these texts are well-formed JSON, yet all get the same parse error as the one
        // that is never closed, and none opens a session.
        EXPECT_EQ(json::parse(refused.body), parse_error_reply()) << message.what;
        EXPECT_FALSE(refused.header("Mcp-Session-Id")) << message.what;
    }
    // Opening a session and listing tools on the same endpoint shows that the refusals left it
    // working.
    const std::string id = endpoint.open_session();
    const Response listed = endpoint.post(request(2, "tools/list"), headers({{"Mcp-Session-Id", id}}));
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(json::parse(listed.body).at("result").at("tools").at(0).at("name"), "app_echo");
}

TEST(McpHttpTransport, AnswersStatelessRequestsWithoutASession) {
    const Endpoint endpoint;
    const Response ping = endpoint.post(request(1, "ping", {{"_meta", kLatestMeta}}));
    ASSERT_EQ(ping.status, 200) << ping.body;
    // The HTTP status is 200 although the reply is a JSON-RPC error, so the body has to be
    // examined: -32601 with the method's name as the message.
    EXPECT_EQ(json::parse(ping.body).at("error"), (json{{"code", -32601}, {"message", "ping"}}));
    const Response discover = endpoint.post(request(2, "server/discover", {{"_meta", kLatestMeta}}));
    // Counts the protocol versions on offer, so this number has to change along with that list.
    EXPECT_EQ(json::parse(discover.body).at("result").at("supportedVersions").size(), 5U);
    EXPECT_FALSE(discover.header("Mcp-Session-Id"));
}

TEST(McpHttpTransport, ANewSessionBeyondTheCapEndsTheOneNeverUsed) {
    const Endpoint endpoint(HttpSessionLimits{.max_sessions = 2});
    const std::string used = endpoint.open_session();
    const std::string abandoned = endpoint.open_session();
    // This request is what marks the first session as used. The second sees none after its
    // initialize, so when a third opens at the cap of 2, the second is ended although it is the
    // newer one.
    const Response listed = endpoint.post(request(2, "tools/list"), headers({{"Mcp-Session-Id", used}}));
    ASSERT_EQ(listed.status, 200) << listed.body;

    const std::string third = endpoint.open_session();
    EXPECT_FALSE(third.empty());
    EXPECT_EQ(endpoint.post(request(3, "tools/list"), headers({{"Mcp-Session-Id", abandoned}})).status, 404);
    for (const std::string& kept : {used, third}) {
        EXPECT_EQ(endpoint.post(request(4, "tools/list"), headers({{"Mcp-Session-Id", kept}})).status, 200);
    }
}

// Two sessions each call a tool that waits until the other's call has started: both finish only
// when the calls overlap.
TEST(McpHttpTransport, RunsToolCallsOfTwoSessionsAtTheSameTime) {
    // Guards events and started, which both tool calls change from server threads. The tool
    // captures these locals by reference, so the server has to be stopped and joined before they
    // go out of scope.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    int started = 0;
    command::CommandRegistry registry;
    registry.register_command(command::CommandPath::of({"work"}), testing::tool_entry("work", {spec::ArgSpec{.name = "n"}},
        [&](spec::ValidatedArgs args, command::RunContext& context) {
            std::unique_lock lock(mutex);
            events.push_back("start " + spec::to_text(*args.get("n")));
            ++started;
            changed.notify_all();
            // Waiting releases the mutex, which lets the other call in to raise started. The call
            // that arrives second finds 2 already and goes straight on. If the calls cannot
            // overlap, the first gives up after 20 seconds and prints "alone", so the test fails
            // instead of hanging.
            const bool overlapped = changed.wait_for(lock, std::chrono::seconds(20), [&] { return started == 2; });
            events.push_back("end " + spec::to_text(*args.get("n")));
            context.print_line(overlapped ? "overlapped" : "alone");
        }));
    auto tools = std::make_shared<const McpToolSet>(McpToolSet::from_registry(registry, "app", false));
    auto service = std::make_shared<McpHttpService>(factory_of(tools), ServerIdentity{"app", "1"});
    // Port 0 lets the system choose a free port. Binding happens before the serving thread starts,
    // so bound.port is known when the clients connect.
    BoundMcpHttp bound = bind_mcp_http(mcp_http_router("/mcp", service), "127.0.0.1", 0);
    // listen() blocks until stop() is called, hence the separate thread.
    std::thread serving([&] { bound.server->listen(); });

    const auto call_in_new_session = [&](const std::string& n) {
        httplib::Client client("127.0.0.1", bound.port);
        const httplib::Headers accept = {{"Accept", kBothForms}};
        const auto opened = client.Post("/mcp", accept, kInitialize.dump(), "application/json");
        // An httplib result is false when no HTTP response arrived. Returning a text makes the
        // comparison at the end fail, where dereferencing the result would be undefined.
        if (!opened) return std::string("no answer");
        httplib::Headers in_session = accept;
        in_session.emplace("Mcp-Session-Id", opened->get_header_value("Mcp-Session-Id"));
        const json call = request(2, "tools/call", {{"name", "app_work"}, {"arguments", {{"n", n}}}});
        const auto called = client.Post("/mcp", in_session, call.dump(), "application/json");
        if (!called) return std::string("no answer");
        return json::parse(called->body).at("result").at("content").at(0).at("text").get<std::string>();
    };
    std::string first, second;
    std::thread one([&] { first = call_in_new_session("1"); });
    std::thread two([&] { second = call_in_new_session("2"); });
    // Each string is written by one thread and read only after that thread is joined. The clients
    // finish before stop(), so no call is cut off, and serving is joined last because destroying a
    // joinable std::thread terminates the program.
    one.join();
    two.join();
    bound.server->stop();
    serving.join();

    EXPECT_EQ(first, "overlapped\n");
    EXPECT_EQ(second, "overlapped\n");
    // Stops the test if an event is missing, since the next check indexes the vector.
    ASSERT_EQ(events.size(), 4U);
    // Calls run one after the other would give start, end, start, end; two starts in front prove
    // the overlap.
    EXPECT_TRUE(events[0].starts_with("start") && events[1].starts_with("start")) << events[1];
}

}  // namespace
}  // namespace plumewise::framework::mcp
