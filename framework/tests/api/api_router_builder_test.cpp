/*
 * Checks the API router from its set-up to the logged request. Builders are filled with good and
 * bad set-ups and either report a coded error or give a handler, which the tests then call
 * directly. Answers are compared by status, body and headers; the probes are also tested through
 * their own response functions, and the last trace test reads the captured log.
 */
#include "plumewise/framework/api/api_router_builder.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "../app/log_capture.hpp"
#include "request_fixture.hpp"
#include "plumewise/framework/api/trace_layer.hpp"

namespace plumewise::framework::api {
namespace {

using testing::make_request;
using testing::named;

// A router with one GET route, reused wherever a version needs some content; the path is relative,
// so under v1 it is reached as /api/v1/skills.
Router skills() {
    Router router;
    router.route("GET", "/skills", named("skills"));
    return router;
}

// Runs `fill` and build() in one try block, so a case need not say which of the two refuses the
// set-up. Only ApiError turns into text; another exception leaves the helper and fails the test.
std::string failure_of(const std::function<void(ApiRouterBuilder&)>& fill) {
    try {
        ApiRouterBuilder builder;
        fill(builder);
        std::move(builder).build();
    } catch (const ApiError& error) {
        return error.what();
    }
    return "(built)";
}

TEST(ApiRouterBuilder, RefusesSetUpsWithCodedMessages) {
    using Fill = std::function<void(ApiRouterBuilder&)>;
    // A valid v1 is registered first, so that the mount path is the only thing left to refuse. The
    // inner lambda copies `path` because it runs after this call has returned.
    const auto v1_with_mount = [](std::string path) {
        return Fill([path](ApiRouterBuilder& b) { b.version("v1", skills()).mount(path, named("m")); });
    };
    // Each row pairs builder calls with the exact message. The first has two faults, no version
    // and an empty mount path, and expects E017. Reserved paths count by whole segments:
    // "/healthz/extra" lies below "/healthz" and is refused, while "/apidocs" only begins with the
    // same letters as "/api" and is built.
    const std::vector<std::pair<Fill, std::string>> cases = {
        {[](ApiRouterBuilder& b) { b.mount("", named("m")); }, "E017: no api versions registered"},
        {[](ApiRouterBuilder& b) { b.version("v1beta2", skills()).version("v10alpha1", skills()); }, "(built)"},
        {[](ApiRouterBuilder& b) { b.version("v1-beta", skills()); }, "E014: invalid api version name: 'v1-beta'"},
        {[](ApiRouterBuilder& b) { b.version("V1", skills()); }, "E014: invalid api version name: 'V1'"},
        {[](ApiRouterBuilder& b) { b.version("v", skills()); }, "E014: invalid api version name: 'v'"},
        {[](ApiRouterBuilder& b) { b.version("v1beta", skills()); }, "E014: invalid api version name: 'v1beta'"},
        {[](ApiRouterBuilder& b) { b.version("docs", skills()); }, "E019: version name 'docs' is reserved under /api"},
        {[](ApiRouterBuilder& b) { b.version("v1", skills()).default_version("openapi.json"); },
         "E019: version name 'openapi.json' is reserved under /api"},
        {[](ApiRouterBuilder& b) { b.version("v1", skills()).version("v1", skills()); }, "E015: duplicate api version 'v1'"},
        {[](ApiRouterBuilder& b) { b.version("v1", skills()).default_version("v2"); },
         "E016: default version 'v2' is not registered"},
        {v1_with_mount(""), "E018: mount path must not be empty"},
        {v1_with_mount("api"), "E018: mount path must start with '/': 'api'"},
        {v1_with_mount("/ui/"), "E018: mount path must not have a trailing '/': '/ui/'"},
        {v1_with_mount("/"), "E018: mount('/') is not allowed; use /api/{version}/... for primary APIs"},
        {v1_with_mount("/api"), "E018: mount('/api', ...) is not allowed; use version registration instead"},
        {v1_with_mount("/healthz/extra"), "E018: mount path '/healthz/extra' collides with reserved path '/healthz'"},
        {v1_with_mount("/api/v1/extra"), "E018: mount path '/api/v1/extra' collides with reserved path '/api'"},
        {v1_with_mount("/mcp"), "E018: mount path '/mcp' collides with reserved path '/mcp'"},
        {v1_with_mount("/apidocs"), "(built)"},
        {v1_with_mount("/index"), "(built)"},
        {[](ApiRouterBuilder& b) { b.version("v1", skills()).reserve_prefix("/readyz/x"); },
         "E018: reserved prefix '/readyz/x' collides with reserved host path '/readyz'"},
        {[](ApiRouterBuilder& b) { b.version("v1", skills()).reserve_prefix("ui"); },
         "E018: mount path must start with '/': 'ui'"},
    };
    for (const auto& [fill, expected] : cases) EXPECT_EQ(failure_of(fill), expected);
    EXPECT_EQ(ApiError::set_up("E014", "invalid api version name: 'x'").debug_text(),
              "ApiServerError { code: \"E014\", message: \"invalid api version name: 'x'\" }");
}

// The set-up shared by the routing and header tests: a current v1, a deprecated v2beta1, a mount,
// a fallback and a version text that the liveness probe must repeat. The sunset lies ten seconds
// before 1970, for the test that expects no Sunset header then.
BuiltApi layout(bool with_default) {
    Router v1 = skills();
    ApiRouterBuilder builder;
    builder.version("v1", std::move(v1));
    builder.version("v2beta1", skills(), Deprecation{.sunset = std::chrono::sys_seconds{std::chrono::seconds{-10}},
                                                     .link = "https://docs.example/v2"});
    if (with_default) builder.default_version("v1");
    builder.mount("/index", named("index"));
    builder.fallback([](Request&) { return Response::empty(404); });
    builder.app_version("9.9.9");
    return std::move(builder).build();
}

TEST(ApiRouterBuilder, LaysOutVersionsTheVersionFallbackProbesAndMounts) {
    struct Case {
        std::string target;
        int status;
        std::string body;
        std::optional<std::string> location;
    };
    // With v1 as default, a path whose first segment is no registered version is redirected as a
    // whole: "/api/v3/skills" keeps "v3" and becomes "/api/v1/v3/skills". Queries and percent
    // escapes must come through unchanged. "/mcp" is reserved against mounts but nothing answers
    // there, so it ends in the fallback's empty 404.
    const std::vector<Case> cases = {
        {"/api", 308, "", "/api/v1"},
        {"/api/", 308, "", "/api/v1"},
        {"/api/skills?limit=5", 308, "", "/api/v1/skills?limit=5"},
        {"/api/v3/skills", 308, "", "/api/v1/v3/skills"},
        {"/api/a%2Fb?x=%20", 308, "", "/api/v1/a%2Fb?x=%20"},
        {"/api/v1/skills", 200, "skills", std::nullopt},
        {"/index/a/b", 200, "index", std::nullopt},
        {"/healthz", 200, R"({"status":"ok","version":"9.9.9"})", std::nullopt},
        {"/readyz", 200, R"({"status":"ready"})", std::nullopt},
        {"/mcp", 404, "", std::nullopt},
        {"/nope", 404, "", std::nullopt},
    };
    const BuiltApi api = layout(true);
    for (const Case& c : cases) {
        Request request = make_request("GET", c.target);
        const Response response = api.handler(request);
        EXPECT_EQ(response.status, c.status) << c.target;
        EXPECT_EQ(response.body, c.body) << c.target;
        EXPECT_EQ(response.header("Location"), c.location) << c.target;
    }

    // Here the same kind of path has no default to go to, so the answer is an error that lists the
    // registered versions.
    Request no_version = make_request("GET", "/api/anything");
    const Response refused = layout(false).handler(no_version);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.body,
              R"({"available_versions":["v1","v2beta1"],"error_code":"E020","message":"missing api version segment; use /api/{version}/..."})");
}

TEST(ApiRouterBuilder, VersionAnswersCarryTheirVersionAndDeprecationHeaders) {
    const BuiltApi api = layout(true);
    // An unknown path below v1 shows that the version header is also put on a 404.
    Request current = make_request("GET", "/api/v1/nope");
    const Response v1 = api.handler(current);
    EXPECT_EQ(v1.status, 404);
    EXPECT_EQ(v1.header("X-API-Version"), "v1");
    EXPECT_EQ(v1.header("Deprecation"), std::nullopt);

    Request deprecated = make_request("GET", "/api/v2beta1/skills");
    const Response v2 = api.handler(deprecated);
    EXPECT_EQ(v2.header("X-API-Version"), "v2beta1");
    EXPECT_EQ(v2.header("Deprecation"), "true");
    EXPECT_EQ(v2.header("Sunset"), std::nullopt);  // before 1970
    EXPECT_EQ(v2.header("Link"), R"(<https://docs.example/v2>; rel="deprecation")");

    Request probe = make_request("GET", "/healthz");
    EXPECT_EQ(api.handler(probe).header("X-API-Version"), std::nullopt);

    // The layer is applied straight to a handler here, to check the date format with a time after
    // 1970.
    const Layer sunset = api_version_headers("v3", Deprecation{.sunset = std::chrono::sys_seconds{std::chrono::seconds{784111777}}});
    Request any = make_request("GET", "/");
    EXPECT_EQ(sunset(named("x"))(any).header("Sunset"), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(HealthProbes, ReadinessReportsDrainingAndFailedChecks) {
    HealthState draining("1.0");
    // Draining makes the server unready but not dead: readiness turns to 503 while liveness keeps
    // its usual body.
    draining.begin_draining();
    EXPECT_EQ(readiness_response(draining).status, 503);
    EXPECT_EQ(readiness_response(draining).body, R"({"checks":{"error_code":"E021"},"status":"not_ready"})");
    EXPECT_EQ(liveness_response(draining).body, R"({"status":"ok","version":"1.0"})");

    // The check's own "error_code" entry must give way to E021, while "db" is passed on.
    const HealthState failing("1.0", [] { return ReadinessReport{.ready = false, .checks = {{"db", "down"}, {"error_code", "X"}}}; });
    EXPECT_EQ(readiness_response(failing).body, R"({"checks":{"db":"down","error_code":"E021"},"status":"not_ready"})");

    // There is no app_version() call here, so the expected text is the built-in version and has to
    // follow when that changes.
    ApiRouterBuilder builder;
    builder.version("v1", skills());
    Request probe = make_request("GET", "/healthz");
    EXPECT_EQ(std::move(builder).build().handler(probe).body, R"({"status":"ok","version":"0.6.0"})");
}

TEST(TraceLayer, ElapsedTimesCarryTheirUnit) {
    using std::chrono::nanoseconds;
    // The unit is the largest that leaves at least one whole, and trailing zeros go: 1,523,000 ns
    // is 1.523ms, 250,000 ns is 250µs.
    EXPECT_EQ(format_elapsed(nanoseconds(1'523'000)), "1.523ms");
    EXPECT_EQ(format_elapsed(nanoseconds(250'000)), "250µs");
    EXPECT_EQ(format_elapsed(nanoseconds(999)), "999ns");
    EXPECT_EQ(format_elapsed(nanoseconds(2'500'000'000)), "2.5s");
}

// Each request's span names its full route and surface; the completion event names the path as
// the client sent it, not what is left of it inside the nests.
TEST(TraceLayer, RecordsTheSpanOfEachRequestWithTheFullPathAndRoute) {
    Router v1;
    v1.route("GET", "/skills/{id}", named("skill")).route("GET", "/down", [](Request&) { return Response::empty(503); });
    Router index;
    index.route("GET", "/{*skill_id}", named("file"));
    ApiRouterBuilder builder;
    builder.version("v1", std::move(v1)).mount("/index", std::move(index).into_handler());
    const Handler api = std::move(builder).build().handler;

    struct Case {
        std::string target;
        std::string event;  ///< the information event up to its elapsed time
        std::string span;   ///< the span's fields
    };
    // A request without a matched route has no http.route, and its name is the bare method. Only
    // the 503 row expects an ERROR status; the 404 rows have none.
    const std::vector<Case> cases = {
        {"/api/v1/skills/pdf?x=1", "api GET /api/v1/skills/pdf -> 200 OK (",
         R"(otel.name="GET /api/v1/skills/{id}" otel.kind="server" http.request.method="GET" )"
         R"(http.route="/api/v1/skills/{id}" http.response.status_code=200 api.surface="api")"},
        {"/api/v1/down", "api GET /api/v1/down -> 503 Service Unavailable (",
         R"(otel.name="GET /api/v1/down" otel.kind="server" otel.status_code="ERROR" http.request.method="GET" )"
         R"(http.route="/api/v1/down" http.response.status_code=503 api.surface="api")"},
        {"/api/v1/nope", "api GET /api/v1/nope -> 404 Not Found (",
         R"(otel.name="GET" otel.kind="server" http.request.method="GET" http.response.status_code=404 api.surface="api")"},
        {"/index/acme/tool", "api-mount GET /index/acme/tool -> 200 OK (",
         R"(otel.name="GET /index/{*skill_id}" otel.kind="server" http.request.method="GET" )"
         R"(http.route="/index/{*skill_id}" http.response.status_code=200 api.surface="api-mount")"},
        {"/elsewhere", "api-fallback GET /elsewhere -> 404 Not Found (",
         R"(otel.name="GET" otel.kind="server" http.request.method="GET" http.response.status_code=404 )"
         R"(api.surface="api-fallback")"},
    };
    for (const Case& c : cases) {
        // A new capture for each row keeps the lines of earlier requests out of the search.
        const app::LogCapture log;
        Request request = make_request("GET", c.target);
        api(request);
        const std::string lines = log.lines();
        EXPECT_NE(lines.find("hearthdeck::api|info|" + c.event), std::string::npos) << lines;
        // The search includes both braces and the line end, so an extra, missing or reordered
        // field fails; the event above is matched only up to its elapsed time, which varies.
        EXPECT_NE(lines.find("hearthdeck::api|debug|http.request{" + c.span + "}\n"), std::string::npos) << lines;
    }
}

}  // namespace
}  // namespace plumewise::framework::api
