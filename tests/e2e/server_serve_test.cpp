// `server serve` driven like a user: started from a script as a background job on a free loopback
// port, asked with curl, ended with kill -INT.

#include <gtest/gtest.h>

#include "plumewise/version.hpp"
#include "plumewise_run.hpp"
#include "served_project.hpp"

namespace plumewise::e2e {
namespace {

// The script makes all its requests in one server run and the checks read the saved answers
// afterwards, so each name after `ask` has to match the one given to `served.answer`. The server
// gets no extra flags, which leaves it read-only.
TEST(ServerServe, ReadOnlyServerAnswersProbesGuardsRedirectsAndEndsOnInterrupt) {
    const ServedProject served;
    const testing::ProgramResult run = served.serve({}, R"(
ask healthz "$base/healthz"
ask readyz "$base/readyz"
ask delete -X DELETE "$base/api/v1/skills/x"
ask patch -X PATCH "$base/api/v1/skills/x"
ask reindex "$base/api/v1/reindex"
ask nope "$base/nope"
ask mcp "$base/mcp"
ask redirect "$base/api/skills?limit=5"
ask gzip -X DELETE -H 'Accept-Encoding: gzip' "$base/api/v1/skills/x"
ask brotli -X DELETE -H 'Accept-Encoding: br' "$base/api/v1/skills/x"
ask rebind -H 'Host: rebind.example' "$base/api/v1/skills"
ask console "$base/"
ask dashboard "$base/dashboard"
)");
    // Stops the test here if the run failed, since the later checks read what the run saved. The
    // script prints nothing itself, so the exit line is the whole output.
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");
    EXPECT_EQ(served.read("lines"),
              "Plumewise HTTP server starting...\n"
              "  Write endpoints: disabled (read-only); pass --enable-write to enable\n"
              "  Listening on: http://127.0.0.1:" + std::to_string(served.port()) + "\n");
    // The refused and unknown requests have already been answered by now, so this also shows that
    // 403, 404 and 405 answers write nothing to stderr in this run.
    EXPECT_EQ(served.read("stderr"), "");

    const Answer healthz = served.answer("healthz");
    EXPECT_EQ(healthz.status, 200);
    // The version comes from the constant, so a version bump needs no edit here. The two raw
    // strings carry the quotes around it: 1.2.3 would give {"status":"ok","version":"1.2.3"}.
    EXPECT_EQ(healthz.body, R"({"status":"ok","version":")" + std::string(kVersion) + R"("})");
    EXPECT_EQ(served.answer("readyz").body, R"({"status":"ready"})");

    // Kept as the plain reference body: the gzip and brotli requests below repeat this same DELETE
    // and are compared with it.
    const Answer refused = served.answer("delete");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body,
              R"({"success":false,"data":null,"error":{"code":"FORBIDDEN","message":"write operations disabled; start server with --enable-write","details":null},"meta":null})");
    EXPECT_TRUE(refused.has_header("content-type: application/json"));
    EXPECT_TRUE(refused.has_header("x-api-version: v1"));
    // PATCH on the same path gets 405 where DELETE got 403, so an unsupported method is told apart
    // from a supported write that is switched off.
    EXPECT_EQ(served.answer("patch").status, 405);
    EXPECT_EQ(served.answer("reindex").status, 405);
    // Unknown paths answer with an empty body, unlike the JSON envelope of the refused write.
    for (const std::string name : {"nope", "mcp"}) {
        EXPECT_EQ(served.answer(name).status, 404) << name;
        EXPECT_EQ(served.answer(name).body, "") << name;
    }
    // 308 makes the client repeat the same method and body at the new address, and the query
    // string must survive the move to the v1 path.
    const Answer redirect = served.answer("redirect");
    EXPECT_EQ(redirect.status, 308);
    EXPECT_TRUE(redirect.has_header("location: /api/v1/skills?limit=5")) << redirect.headers;

    EXPECT_TRUE(served.answer("gzip").has_header("content-encoding: gzip"));
    // The saved body is still compressed, so it must differ from the plain JSON.
    EXPECT_NE(served.answer("gzip").body, refused.body);
    // A client that accepts only brotli gets the answer unencoded, byte for byte the plain
    // refusal.
    EXPECT_FALSE(served.answer("brotli").has_header_named("content-encoding"));
    EXPECT_EQ(served.answer("brotli").body, refused.body);
    // A plain read is refused too when its Host header names a foreign host, although the
    // connection itself came over loopback.
    EXPECT_EQ(served.answer("rebind").status, 403);

    // The console's pages load only from their own origin; the dashboard keeps its inline styles.
    EXPECT_TRUE(served.answer("console").has_header(
        "content-security-policy: default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"))
        << served.answer("console").headers;
    EXPECT_TRUE(served.answer("dashboard").has_header("content-security-policy: default-src 'self'; img-src 'self' data:; "
                                                      "style-src 'unsafe-inline'; frame-ancestors 'none'"))
        << served.answer("dashboard").headers;
}

// With the framework's target at debug, each request leaves its completion event and its span's
// fields, both with the path and route the client asked for.
TEST(ServerServe, TheDebugLogShowsEachRequestsSpanWithItsFullPathAndRoute) {
    // The script's third argument stays empty here and the fourth sets the environment that turns
    // debug logging on.
    const ServedProject served;
    const testing::ProgramResult run = served.serve({}, R"(
ask status "$base/api/v1/status"
ask missing "$base/api/v1/skills/nope"
ask nope "$base/nope"
)", {}, {{"PLUMEWISE_LOG", "hearthdeck::api=debug"}});
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");
    const std::string log = served.read("stderr");
    // Adjacent literals join, so this list holds five fragments. The INFO lines show the concrete
    // path, while the span shows the route template: /api/v1/skills/nope appears as
    // /api/v1/skills/{id}. A request that matches no route has no http.route, its span is named by
    // the method alone, and its surface is api-fallback. The INFO fragments stop at the
    // parenthesis, so what follows it is not checked.
    for (const std::string line : {
             " INFO hearthdeck::api: api GET /api/v1/status -> 200 OK (",
             R"(DEBUG hearthdeck::api: http.request{otel.name="GET /api/v1/status" otel.kind="server" )"
             R"(http.request.method="GET" http.route="/api/v1/status" http.response.status_code=200 api.surface="api"})",
             " INFO hearthdeck::api: api GET /api/v1/skills/nope -> 404 Not Found (",
             R"(DEBUG hearthdeck::api: http.request{otel.name="GET /api/v1/skills/{id}" otel.kind="server" )"
             R"(http.request.method="GET" http.route="/api/v1/skills/{id}" http.response.status_code=404 )"
             R"(api.surface="api"})",
             R"(DEBUG hearthdeck::api: http.request{otel.name="GET" otel.kind="server" http.request.method="GET" )"
             R"(http.response.status_code=404 api.surface="api-fallback"})",
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST(ServerServe, WritableServerGrantsListedLoopbackOriginsAndRefusesForeignWrites) {
    // Both origins are listed, but only the first is loopback. This separates being listed from
    // being honoured.
    const ServedProject served(
        "[tool.plumewise]\nskills_directory = \"skills\"\n\n[tool.plumewise.server]\n"
        "allowed_origins = [\"http://localhost:5173\", \"https://app.example\"]\n");
    const testing::ProgramResult run = served.serve({"--enable-write"}, R"(
ask preflight -X OPTIONS -H 'Origin: http://localhost:5173' -H 'Access-Control-Request-Method: DELETE' "$base/api/v1/skills/x"
ask foreign -X OPTIONS -H 'Origin: http://evil.example' -H 'Access-Control-Request-Method: DELETE' "$base/api/v1/skills/x"
ask remote -X OPTIONS -H 'Origin: https://app.example' -H 'Access-Control-Request-Method: DELETE' "$base/api/v1/skills/x"
ask evil_write -X POST -H 'Origin: http://evil.example' "$base/api/v1/registry/refresh"
ask write -X POST "$base/api/v1/registry/refresh"
)");
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");
    EXPECT_TRUE(served.read("lines").starts_with(
        "Plumewise HTTP server starting...\n  Write endpoints: ENABLED (--enable-write)\n  Listening on: "))
        << served.read("lines");
    // The placeholder routes' 501 answers are logged as errors after it.
    EXPECT_TRUE(served.read("stderr").starts_with(
              "[WARNING] Ignoring allowed_origins entry 'https://app.example' of skill-project.toml: only loopback "
              "origins (localhost, 127.0.0.1, [::1]) are honoured\n"))
        << served.read("stderr");

    const Answer granted = served.answer("preflight");
    EXPECT_EQ(granted.status, 200);
    EXPECT_TRUE(granted.has_header("access-control-allow-origin: http://localhost:5173")) << granted.headers;
    // Browsers reject a wildcard origin on credentialed requests, so the header above has to name
    // the exact origin.
    EXPECT_TRUE(granted.has_header("access-control-allow-credentials: true"));
    EXPECT_TRUE(granted.has_header("access-control-allow-methods: get,post,put,delete,options"));
    // A preflight is denied by leaving this header out, which is what makes a browser block the
    // call, so the status is not checked.
    EXPECT_FALSE(served.answer("foreign").has_header_named("access-control-allow-origin"));
    EXPECT_FALSE(served.answer("remote").has_header_named("access-control-allow-origin"));

    // Writes are enabled here, so this 403 comes from the Origin header. The same POST without one
    // succeeds on the next line.
    EXPECT_EQ(served.answer("evil_write").status, 403);
    EXPECT_EQ(served.answer("write").status, 200);  // reaches the route
}

// A busy port is refused before anything says the server listens; port 0 shows the port it got.
TEST(ServerServe, ASecondServerOnTheSamePortFailsBeforeAnnouncingAndPortZeroShowsTheBoundPort) {
    const ServedProject served;
    const testing::ProgramResult run = served.serve({}, R"(
ask healthz "$base/healthz"
"$PLUMEWISE" server serve --port "$PORT" >"$WORK/second.out" 2>"$WORK/second.err"
echo "second=$?"
mkfifo "$WORK/zero.fifo"
"$PLUMEWISE" server serve --port 0 >"$WORK/zero.fifo" 2>&1 &
zero=$!
exec 3<"$WORK/zero.fifo"
while read -r line <&3; do
  echo "$line" >>"$WORK/zero.out"
  case $line in *"Listening on"*) break ;; esac
done
zero_port=${line##*:}
curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$zero_port/healthz" >"$WORK/zero.status"
kill -INT "$zero"
wait "$zero"
exec 3<&-
)");
    EXPECT_EQ(run.out, "second=1\nexit=0\n") << run.err;
    EXPECT_EQ(served.answer("healthz").status, 200);
    EXPECT_EQ(served.read("second.err"), "Error: Validation error: Server error: cannot listen on 127.0.0.1:" +
                                             std::to_string(served.port()) +
                                             ": Address already in use; pass another --port\n");
    // Only the listening line is ruled out, so other startup output may still appear before the
    // bind fails.
    EXPECT_EQ(served.read("second.out").find("  Listening on: "), std::string::npos) << served.read("second.out");
    EXPECT_EQ(served.read("zero.out").find("127.0.0.1:0"), std::string::npos) << served.read("zero.out");
    EXPECT_EQ(served.read("zero.status"), "200");
}

// These runs should end by themselves, so they call the program directly. The project's origin
// list is invalid throughout, yet the port and host cases report their own errors, which pins the
// order: port, then address, then origins.
TEST(ServerServe, RefusesBadPortsHostsAndOriginListsBeforeServing) {
    const ServedProject served(
        "[tool.plumewise]\nskills_directory = \"skills\"\n\n[tool.plumewise.server]\n"
        "allowed_origins = [\"*\", \"https://a.example/\", \"ftp://b\"]\n");
    struct PortCase {
        std::vector<std::string> port;
        std::string shown;
    };
    // 65536 is one past the largest port. The negative values come both as a separate argument and
    // joined with `=`, so neither form may be mistaken for an option.
    const PortCase ports[] = {{{"--port", "65536"}, "65536"}, {{"--port", "-5"}, "-5"}, {{"--port=-1"}, "-1"}};
    for (const PortCase& c : ports) {
        std::vector<std::string> args = {"server", "serve"};
        args.insert(args.end(), c.port.begin(), c.port.end());
        const testing::ProgramResult port = run_plumewise(served.home(), args, served.project());
        EXPECT_EQ(port.exit_code, 1) << c.shown;
        EXPECT_EQ(port.out, "");
        EXPECT_EQ(port.err, "Error: Validation error: Invalid --port " + c.shown + ": port must be between 0 and 65535\n");
    }

    // A valid port, so that only the host, the origins or the directory can cause the failures
    // below.
    const std::string p = std::to_string(served.port());
    const testing::ProgramResult host =
        run_plumewise(served.home(), {"server", "serve", "--host", "example.com", "--port", p}, served.project());
    EXPECT_EQ(host.exit_code, 1);
    // The opening lines are already printed when the address is refused, but the listening line is
    // not.
    EXPECT_EQ(host.out,
              "Plumewise HTTP server starting...\n"
              "  Write endpoints: disabled (read-only); pass --enable-write to enable\n");
    EXPECT_EQ(host.err, "Invalid address: example.com:" + p + " - Unable to parse address 'example.com:" + p +
                            "'. Use IP addresses like '127.0.0.1', '0.0.0.0', '::1', or hostnames that resolve to IP "
                            "addresses\n");

    const testing::ProgramResult origins = run_plumewise(served.home(), {"server", "serve", "--port", p}, served.project());
    EXPECT_EQ(origins.exit_code, 1);
    // One message reports both problems: the wildcard, and the two malformed entries, one for its
    // trailing slash and one for its ftp scheme.
    EXPECT_EQ(origins.err,
              "Error: Validation error: Server error: [tool.plumewise.server] is invalid: allowed_origins cannot contain "
              "\"*\" because the server sends credentialed CORS; list each origin instead; allowed_origins entries must "
              "look like https://host or http://host:port, with no path or trailing slash: https://a.example/, ftp://b\n");

    // Outside a project there is nothing to serve without --global or --skills-dir.
    const testing::ProgramResult outside = run_plumewise(served.home(), {"server", "serve", "--port", p}, served.work());
    // Exit code 2 sets this case apart from the invalid values above, which end with 1.
    EXPECT_EQ(outside.exit_code, 2);
    EXPECT_EQ(outside.out.find("  Listening on: "), std::string::npos);
}

// Starts in the same kind of directory outside the project where the plain command fails with 2,
// so it is `--global` that lets the server start.
TEST(ServerServe, GlobalScopeServesOutsideAProject) {
    const ServedProject served;
    const testing::ProgramResult run = served.serve({"--global"}, "ask healthz \"$base/healthz\"\n", served.work());
    EXPECT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");
    EXPECT_EQ(served.answer("healthz").status, 200);
}

}  // namespace
}  // namespace plumewise::e2e
