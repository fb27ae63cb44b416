/*
 * Drives the complete served API in memory, from the host and origin checks through routing to the
 * handlers, without opening a socket. Most states have no service behind them, so a request that
 * passes the guards ends in a known refusal, and the status tells how far it came: 403 means a
 * guard stopped it, 400 or 415 that it got through to its route. Other tests cover the console
 * files, the response headers and the table of write operations.
 */
#include "plumewise/server/routing/served_api.hpp"

#include <gtest/gtest.h>

#include "plumewise/server/console/console_assets.hpp"
#include "plumewise/server/routing/request_guards.hpp"
#include "plumewise/server/routing/route_table.hpp"
#include "plumewise/framework/api/request_target.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "../served_service.hpp"

namespace plumewise::server::routing {
namespace {

using framework::api::Headers;
using framework::api::Request;
using framework::api::Response;

// The guards and the handlers write their errors in different shapes: this one starts with success
// and has null data and meta, the one below has sorted keys and neither of them. Comparing whole
// bodies therefore also shows which side answered.
constexpr std::string_view kForbiddenWrite =
    R"({"success":false,"data":null,"error":{"code":"FORBIDDEN","message":"write operations disabled; start server with --enable-write","details":null},"meta":null})";
constexpr std::string_view kUnconfigured =
    R"({"error":{"code":"BAD_REQUEST","details":null,"message":"This endpoint requires a configured served project"},"success":false})";
constexpr const char* kNotJson = "Request body must be JSON: expected the content type application/json";

/// The served layout over a state without a service: the routes here never reach one.
class ServedApi {
public:
    // A state made by default counts as unconfigured, which is where the 400 answers in the tests
    // come from.
    explicit ServedApi(bool writable) : ServedApi(std::make_shared<startup::ServerState>(), writable) {}

    ServedApi(std::shared_ptr<startup::ServerState> state, bool writable) {
        // This changes the state that the caller passed in, so two instances sharing one state
        // would also share the setting.
        state->writable = writable;
        // The single allowed origin serves two purposes: it gets the CORS headers, and it may send
        // write requests.
        const framework::api::CorsPolicy cors{.allowed_origins = {"http://localhost:5173"},
                                              .allowed_methods = {"GET", "POST", "PUT", "DELETE", "OPTIONS"},
                                              .allow_credentials = true};
        api_ = build_served_api(state, cors, "1.2.3");
    }

    // Calls the handler directly, as the HTTP server would for a parsed request. The target may
    // hold a query, which is split off first.
    Response answer(std::string method, std::string_view target, Headers headers = {}) const {
        Request request{.method = std::move(method), .headers = std::move(headers)};
        framework::api::split_request_target(target, request);
        // An empty host is refused, so requests get a local one unless the test supplies its own.
        // The origin tests rely on this exact value.
        if (!request.header("Host")) request.headers.emplace("Host", "127.0.0.1:8080");
        return api_.handler(request);
    }

private:
    framework::api::BuiltApi api_;
};

// One request and its full answer; an empty body is an expectation too, not a field left open.
struct Case {
    std::string method;
    std::string target;
    int status;
    std::string body;
};

void expect_answers(const ServedApi& api, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Response response = api.answer(c.method, c.target);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(response.body, c.body) << c.method << " " << c.target;
    }
}

TEST(ServedApi, ReadOnlyServerRefusesWriteRoutesOnlyAndRoutesTheRest) {
    const std::string forbidden(kForbiddenWrite);
    const std::string unconfigured(kUnconfigured);
    // The write routes stop at 403 before their handlers run. The reads go on to the 400 of an
    // unconfigured server, and search and resolve, which use POST but change nothing, go on to
    // their check of the content type. A known path with the wrong method gives 405 and an unknown
    // path 404, both with an empty body, and the older /api/skills path is redirected with 308.
    expect_answers(ServedApi(false), {
                                         {"DELETE", "/api/v1/skills/x", 403, forbidden},
                                         {"POST", "/api/v1/skills/install", 403, forbidden},
                                         {"POST", "/api/v1/registry/refresh", 403, forbidden},
                                         {"PUT", "/api/v1/manifest/skills/x", 403, forbidden},
                                         {"DELETE", "/api/v1/manifest/skills/x", 403, forbidden},
                                         {"POST", "/api/v1/manifest/skills", 403, forbidden},
                                         {"POST", "/api/v1/reindex/x", 403, forbidden},
                                         {"GET", "/api/v1/project", 400, unconfigured},
                                         {"GET", "/api/v1/manifest/skills", 400, unconfigured},
                                         {"GET", "/api/v1/status", 400, unconfigured},
                                         {"GET", "/api/v1/skills", 400, unconfigured},
                                         {"POST", "/api/v1/search", 415, kNotJson},
                                         {"POST", "/api/v1/resolve", 415, kNotJson},
                                         {"PATCH", "/api/v1/skills/x", 405, ""},
                                         {"GET", "/api/v1/reindex", 405, ""},
                                         {"GET", "/api/v1/nope", 404, ""},
                                         {"GET", "/nope", 404, ""},
                                         {"GET", "/mcp", 404, ""},
                                         {"GET", "/favicon.ico", 404, ""},
                                         {"GET", "/api/skills?limit=5", 308, ""},
                                         {"GET", "/healthz", 200, R"({"status":"ok","version":"1.2.3"})"},
                                         {"GET", "/readyz", 200, R"({"status":"ready"})"},
                                     });
    // The dashboard of a server with nothing to list is the page of an empty registry.
    const Response dashboard = ServedApi(false).answer("GET", "/dashboard");
    // The page answers 200 on the same state for which the API routes give 400.
    EXPECT_EQ(dashboard.status, 200);
    EXPECT_TRUE(dashboard.body.starts_with("<!DOCTYPE html>")) << dashboard.body.substr(0, 200);
}

TEST(ServedApi, ConsoleFilesAnswerWithTheirContentTypeAndNoOtherHeader) {
    const ServedApi api(false);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"/", "text/html; charset=utf-8"},
        {"/index.html?v=2", "text/html; charset=utf-8"},
        {"/app.js", "application/javascript; charset=utf-8"},
        {"/styles.css", "text/css; charset=utf-8"},
    };
    // The handler is also called on its own, so that its reply can be compared with the one that
    // went through all the layers.
    const framework::api::Handler serve = console::serve_console_asset();
    for (const auto& [target, content_type] : files) {
        Request request{.method = "GET"};
        framework::api::split_request_target(target, request);
        const Response own = serve(request);
        EXPECT_EQ(own.status, 200) << target;
        // The whole header map is compared, so any header added by the handler itself would fail
        // here; the policy headers must come from the layers around it.
        EXPECT_EQ(own.headers, Headers({{"Content-Type", content_type}})) << target;
        // Served, the file passes the whole stack uncompressed.
        const Response served = api.answer("GET", target, {{"Accept-Encoding", "gzip"}});
        EXPECT_EQ(served.header("Content-Type"), content_type) << target;
        EXPECT_EQ(served.body, own.body) << target;
    }
    // A path outside the known files must give an empty 404 from the handler itself, not only from
    // the router.
    Request other{.method = "GET"};
    framework::api::split_request_target("/favicon.ico", other);
    EXPECT_EQ(serve(other).status, 404);
    EXPECT_EQ(serve(other).body, "");
    // The root is another name for index.html.
    EXPECT_EQ(api.answer("GET", "/").body, api.answer("GET", "/index.html").body);
    EXPECT_TRUE(api.answer("GET", "/").body.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(api.answer("GET", "/app.js").body.find("function escapeHtml"), std::string::npos);
}

TEST(ServedApi, ConsolePagesForbidFramingAndOutsideLoadsAndTheApiIsLeftAsItWas) {
    // Made outside the loop, so that the folder outlives each API built on it.
    testing::ScratchDir scratch;
    // The headers must not depend on whether writes are enabled.
    for (const bool writable : {false, true}) {
        const ServedApi api(
            std::make_shared<startup::ServerState>(served_project_state(scratch.path() / "project", scratch.path() / "cache")),
            writable);
        const std::string own = "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'";
        // Only the dashboard may use inline styles. Under default-src 'self' alone a browser would
        // ignore them, and the other pages load their styles from /styles.css.
        const std::pair<std::string_view, std::string> pages[] = {
            {"/", own}, {"/index.html", own}, {"/app.js", own}, {"/styles.css", own},
            {"/dashboard", "default-src 'self'; img-src 'self' data:; style-src 'unsafe-inline'; frame-ancestors 'none'"}};
        for (const auto& [target, policy] : pages) {
            const Response page = api.answer("GET", target);
            EXPECT_EQ(page.status, 200) << target;
            EXPECT_EQ(page.header("Content-Security-Policy"), policy) << target;
            EXPECT_EQ(page.header("X-Frame-Options"), "DENY") << target;
        }
        // Only the console's pages: an unknown path and the API answer as before.
        for (std::string_view target : {"/favicon.ico", "/api/v1/project"}) {
            // nullopt means that the header is missing altogether, not that it is empty.
            EXPECT_EQ(api.answer("GET", target).header("X-Frame-Options"), std::nullopt) << target;
        }
    }
}

TEST(ServedApi, WritableServerRefusesWritesFromForeignOrigins) {
    const ServedApi api(true);
    // Without an Origin the writes reach their handlers.
    const std::string not_json = "Request body must be JSON: expected the content type application/json";
    // These answers come from the routes themselves, which shows that a request without an Origin
    // header is not held back by the origin check.
    expect_answers(api, {{"POST", "/api/v1/skills/update", 415, not_json},
                         {"POST", "/api/v1/skills/upgrade", 415, not_json},
                         {"DELETE", "/api/v1/skills/x", 400,
                          R"({"error":{"code":"BAD_REQUEST","details":null,"message":"This endpoint requires a configured served project"},"success":false})"}});

    // Browsers send the text "null" for pages without a usable origin, such as sandboxed frames,
    // so it has to be refused like a foreign one. The 400 of the last two rows means that the
    // request passed the check and then met the missing project.
    const std::vector<std::pair<std::string, int>> origins = {
        {"http://evil.example", 403},
        {"null", 403},
        {"http://127.0.0.1:8080", 400},  // the request's own origin
        {"http://localhost:5173", 400},  // listed
    };
    for (const auto& [origin, status] : origins) {
        const Response response = api.answer("DELETE", "/api/v1/manifest/skills/x", {{"Origin", origin}});
        EXPECT_EQ(response.status, status) << origin;
        if (status == 403) {
            EXPECT_EQ(response.body,
                      R"({"success":false,"data":null,"error":{"code":"FORBIDDEN","message":"Origin not allowed for write operations","details":null},"meta":null})");
        }
    }
    // Read routes take any origin; CORS decides what a browser may read.
    EXPECT_EQ(api.answer("GET", "/api/v1/project", {{"Origin", "http://evil.example"}}).status, 400);
}

TEST(ServedApi, HostsOtherThanLocalhostOrAnIpAreRefused) {
    const ServedApi api(true);
    // The host is checked on reads as well, and before the project is looked at: without the check
    // this request would give 400. The health route below, outside the API prefix, is covered too,
    // with a port in the header.
    const Response rebound = api.answer("GET", "/api/v1/skills", {{"Host", "rebind.example"}});
    EXPECT_EQ(rebound.status, 403);
    EXPECT_EQ(rebound.body,
              R"({"success":false,"data":null,"error":{"code":"FORBIDDEN","message":"Host header not allowed","details":null},"meta":null})");
    EXPECT_EQ(api.answer("GET", "/healthz", {{"Host", "rebind.example:8080"}}).status, 403);

    const std::vector<std::pair<std::string, bool>> hosts = {
        {"localhost", true},          {"LocalHost:8080", true}, {"127.0.0.1", true},
        {"10.0.0.7:80", true},        {"[::1]:8080", true},     {"[::]", true},
        {"rebind.example", false},    {"localhost.", false},    {"localhost:abc", false},
        {"127.0.0.1:", false},        {"[::1", false},          {"[evil]:80", false},
        {"::1", false},               {"", false},              {"localhost:8080:1", false},
    };
    for (const auto& [host, direct] : hosts) EXPECT_EQ(is_direct_host(host), direct) << host;
}

TEST(ServedApi, VersionHeadersCompressionAndCorsSitWhereTheLayoutPutsThem) {
    const ServedApi api(false);
    // A refused write on a read-only server still gets the version header and compression, so both
    // layers must lie outside the write guard.
    const Response versioned = api.answer("DELETE", "/api/v1/skills/x", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(versioned.header("X-API-Version"), "v1");
    EXPECT_EQ(versioned.header("Content-Encoding"), "gzip");
    // Only gzip is offered; a client that accepts nothing but br gets the body as it is.
    EXPECT_EQ(api.answer("DELETE", "/api/v1/skills/x", {{"Accept-Encoding", "br"}}).header("Content-Encoding"),
              std::nullopt);
    // Outside /api/v1 nothing is compressed.
    const Response console = api.answer("GET", "/index.html", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(console.header("Content-Encoding"), std::nullopt);
    EXPECT_EQ(console.header("X-API-Version"), std::nullopt);

    // A preflight is answered before the guard, on a read-only server too.
    const Response preflight = api.answer(
        "OPTIONS", "/api/v1/skills/x", {{"Origin", "http://localhost:5173"}, {"Access-Control-Request-Method", "DELETE"}});
    // The same DELETE without the preflight would be a 403 on this server. If the guard came
    // first, the browser would report a CORS failure instead of showing that answer.
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "http://localhost:5173");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Credentials"), "true");
    // The methods appear in the order of the policy, joined by commas without spaces.
    EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "GET,POST,PUT,DELETE,OPTIONS");
    // CORS covers the API only: even the listed origin gets no such header from the health route.
    EXPECT_EQ(api.answer("GET", "/healthz", {{"Origin", "http://localhost:5173"}}).header("Access-Control-Allow-Origin"),
              std::nullopt);
}

TEST(WriteOperations, TheTableHoldsThirtyFourOperationsTenRoutes) {
    const auto operations = write_operations();
    // An assertion that ends the test, because the fixed indexes further down would otherwise read
    // past the end of a shorter table.
    ASSERT_EQ(operations.size(), 34u);
    EXPECT_EQ(operations.front().id, "project-init");
    EXPECT_EQ(operations.back().id, "manifest-remove");
    std::size_t with_command = 0;
    std::size_t with_routes = 0;
    std::size_t routes = 0;
    for (const WriteOperation& operation : operations) {
        // Counts the entries that can be run from the command line; 32 of 34 means that two have
        // no command.
        with_command += operation.command_path.empty() ? 0 : 1;
        with_routes += operation.routes.empty() ? 0 : 1;
        // Counts the paths and not the operations. Eight operations share ten routes, so some have
        // more than one, as skill-update does below.
        routes += operation.routes.size();
    }
    EXPECT_EQ(with_command, 32u);
    EXPECT_EQ(with_routes, 8u);
    EXPECT_EQ(routes, 10u);
    // The read routes are kept in a table of their own and are not part of the ten.
    EXPECT_EQ(read_routes().size(), 14u);

    // Found by its position, so putting a new operation before it breaks this test even if nothing
    // else changed.
    const WriteOperation& update = operations[3];
    EXPECT_EQ(update.id, "skill-update");
    ASSERT_EQ(update.routes.size(), 2u);
    EXPECT_EQ(update.routes[0].path, "/skills/update");
    EXPECT_EQ(update.routes[1].path, "/skills/upgrade");
    // Both paths are built by the same function, so upgrade cannot drift away from update in
    // behaviour.
    EXPECT_EQ(update.routes[0].build, update.routes[1].build);
    // The path is copied into a vector so that it can be compared with the expected words in one
    // step.
    EXPECT_EQ(std::vector<std::string_view>(operations[28].command_path.begin(), operations[28].command_path.end()),
              (std::vector<std::string_view>{"cli", "self", "install"}));
}

}  // namespace
}  // namespace plumewise::server::routing
