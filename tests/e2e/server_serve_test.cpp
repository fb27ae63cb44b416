// `server serve` driven like a user: started from a script as a background job on a free loopback
// port, asked with curl, ended with kill -INT.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "plumewise_run.hpp"
#include "plumewise/version.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProjectManifest = "[tool.plumewise]\nskills_directory = \"skills\"\n";

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Starts the server in the background, waits for its three start lines, runs `requests` (which
// call `ask NAME curl-args...` to keep each answer's status, headers and body under WORK), then
// interrupts it and reports its exit status as the last line.
constexpr std::string_view kServeScript = R"(set -u
mkfifo "$WORK/stdout"
"$PLUMEWISE" server serve --port "$PORT" "$@" >"$WORK/stdout" 2>"$WORK/stderr" &
pid=$!
exec 3<"$WORK/stdout"
for i in 1 2 3; do IFS= read -r line <&3 && printf '%s\n' "$line" >>"$WORK/lines"; done
ask() {
  name=$1; shift
  curl -s --retry 20 --retry-connrefused --retry-delay 1 -D "$WORK/$name.headers" -o "$WORK/$name.body" \
    -w '%{http_code}' "$@" >"$WORK/$name.status"
}
base="http://127.0.0.1:$PORT"
. "$WORK/requests"
kill -INT "$pid"
wait "$pid"
echo "exit=$?"
)";

struct Answer {
    int status = 0;
    std::string headers;  ///< lower-cased names, as curl wrote them
    std::string body;

    bool has_header(std::string_view line) const { return headers.find(std::string(line) + "\r\n") != std::string::npos; }
    bool has_header_named(std::string_view name) const {
        return headers.find("\n" + std::string(name) + ":") != std::string::npos;
    }
};

class ServedProject {
public:
    explicit ServedProject(std::string_view manifest = kProjectManifest) : port_(free_port()) {
        home_.home();
        fs::create_directories(project() / "skills");
        fs::create_directories(work());
        write_text(project() / "skill-project.toml", std::string(manifest));
    }

    fs::path project() const { return home_.home() / "project"; }
    fs::path work() const { return home_.home() / "work"; }
    int port() const { return port_; }
    const testing::ScratchHome& home() const { return home_; }

    /// Serves with `args`, runs the request lines, ends the server; the script's output.
    testing::ProgramResult serve(const std::vector<std::string>& args, const std::string& requests,
                                 const fs::path& cwd = {}) const {
        write_text(work() / "requests", requests);
        std::vector<std::string> argv = {"bash", "-c", std::string(kServeScript), "serve"};
        argv.insert(argv.end(), args.begin(), args.end());
        testing::Environment env = home_.environment();
        env["PLUMEWISE"] = PLUMEWISE_BINARY;
        env["PORT"] = std::to_string(port_);
        env["WORK"] = work().string();
        return testing::run_program({.argv = argv, .env = env, .cwd = cwd.empty() ? project() : cwd});
    }

    Answer answer(const std::string& name) const {
        Answer answer;
        answer.status = std::stoi("0" + read(name + ".status"));
        answer.headers = "\n" + read(name + ".headers");
        std::transform(answer.headers.begin(), answer.headers.end(), answer.headers.begin(), [](unsigned char c) {
            return static_cast<char>(std::tolower(c));
        });
        answer.body = read(name + ".body");
        return answer;
    }
    std::string read(const std::string& file) const {
        return fs::exists(work() / file) ? testing::read_file(work() / file) : std::string();
    }

private:
    testing::ScratchHome home_;
    int port_;
};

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
)");
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");
    EXPECT_EQ(served.read("lines"),
              "Plumewise HTTP server starting...\n"
              "  Write endpoints: disabled (read-only); pass --enable-write to enable\n"
              "  Listening on: http://127.0.0.1:" + std::to_string(served.port()) + "\n");
    EXPECT_EQ(served.read("stderr"), "");

    const Answer healthz = served.answer("healthz");
    EXPECT_EQ(healthz.status, 200);
    EXPECT_EQ(healthz.body, R"({"status":"ok","version":")" + std::string(kVersion) + R"("})");
    EXPECT_EQ(served.answer("readyz").body, R"({"status":"ready"})");

    const Answer refused = served.answer("delete");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body,
              R"({"success":false,"data":null,"error":{"code":"FORBIDDEN","message":"write operations disabled; start server with --enable-write","details":null},"meta":null})");
    EXPECT_TRUE(refused.has_header("content-type: application/json"));
    EXPECT_TRUE(refused.has_header("x-api-version: v1"));
    EXPECT_EQ(served.answer("patch").status, 405);
    EXPECT_EQ(served.answer("reindex").status, 405);
    for (const std::string name : {"nope", "mcp"}) {
        EXPECT_EQ(served.answer(name).status, 404) << name;
        EXPECT_EQ(served.answer(name).body, "") << name;
    }
    const Answer redirect = served.answer("redirect");
    EXPECT_EQ(redirect.status, 308);
    EXPECT_TRUE(redirect.has_header("location: /api/v1/skills?limit=5")) << redirect.headers;

    EXPECT_TRUE(served.answer("gzip").has_header("content-encoding: gzip"));
    EXPECT_NE(served.answer("gzip").body, refused.body);
    EXPECT_FALSE(served.answer("brotli").has_header_named("content-encoding"));
    EXPECT_EQ(served.answer("brotli").body, refused.body);
    EXPECT_EQ(served.answer("rebind").status, 403);
}

TEST(ServerServe, WritableServerGrantsListedLoopbackOriginsAndRefusesForeignWrites) {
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
    EXPECT_TRUE(granted.has_header("access-control-allow-credentials: true"));
    EXPECT_TRUE(granted.has_header("access-control-allow-methods: get,post,put,delete,options"));
    EXPECT_FALSE(served.answer("foreign").has_header_named("access-control-allow-origin"));
    EXPECT_FALSE(served.answer("remote").has_header_named("access-control-allow-origin"));

    EXPECT_EQ(served.answer("evil_write").status, 403);
    EXPECT_EQ(served.answer("write").status, 501);  // reaches the route
}

TEST(ServerServe, ASecondServerOnTheSamePortFails) {
    const ServedProject served;
    const testing::ProgramResult run = served.serve({}, R"(
ask healthz "$base/healthz"
"$PLUMEWISE" server serve --port "$PORT" >"$WORK/second.out" 2>"$WORK/second.err"
echo "second=$?"
)");
    EXPECT_EQ(run.out, "second=1\nexit=0\n") << run.err;
    EXPECT_EQ(served.answer("healthz").status, 200);
    EXPECT_EQ(served.read("second.err"), "Error: Validation error: Server error: Address already in use\n");
    EXPECT_NE(served.read("second.out").find("  Listening on: "), std::string::npos);
}

TEST(ServerServe, RefusesBadPortsHostsAndOriginListsBeforeServing) {
    const ServedProject served(
        "[tool.plumewise]\nskills_directory = \"skills\"\n\n[tool.plumewise.server]\n"
        "allowed_origins = [\"*\", \"https://a.example/\", \"ftp://b\"]\n");
    const testing::ProgramResult port = run_plumewise(served.home(), {"server", "serve", "--port", "65536"}, served.project());
    EXPECT_EQ(port.exit_code, 1);
    EXPECT_EQ(port.out, "");
    EXPECT_EQ(port.err, "Error: Validation error: Invalid --port 65536: port must be between 0 and 65535\n");

    const std::string p = std::to_string(served.port());
    const testing::ProgramResult host =
        run_plumewise(served.home(), {"server", "serve", "--host", "example.com", "--port", p}, served.project());
    EXPECT_EQ(host.exit_code, 1);
    EXPECT_EQ(host.out,
              "Plumewise HTTP server starting...\n"
              "  Write endpoints: disabled (read-only); pass --enable-write to enable\n");
    EXPECT_EQ(host.err, "Invalid address: example.com:" + p + " - Unable to parse address 'example.com:" + p +
                            "'. Use IP addresses like '127.0.0.1', '0.0.0.0', '::1', or hostnames that resolve to IP "
                            "addresses\n");

    const testing::ProgramResult origins = run_plumewise(served.home(), {"server", "serve", "--port", p}, served.project());
    EXPECT_EQ(origins.exit_code, 1);
    EXPECT_EQ(origins.err,
              "Error: Validation error: Server error: [tool.plumewise.server] is invalid: allowed_origins cannot contain "
              "\"*\" because the server sends credentialed CORS; list each origin instead; allowed_origins entries must "
              "look like https://host or http://host:port, with no path or trailing slash: https://a.example/, ftp://b\n");

    // Outside a project there is nothing to serve without --global or --skills-dir.
    const testing::ProgramResult outside = run_plumewise(served.home(), {"server", "serve", "--port", p}, served.work());
    EXPECT_EQ(outside.exit_code, 2);
    EXPECT_EQ(outside.out.find("  Listening on: "), std::string::npos);
}

TEST(ServerServe, GlobalScopeServesOutsideAProject) {
    const ServedProject served;
    const testing::ProgramResult run = served.serve({"--global"}, "ask healthz \"$base/healthz\"\n", served.work());
    EXPECT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");
    EXPECT_EQ(served.answer("healthz").status, 200);
}

}  // namespace
}  // namespace plumewise::e2e
