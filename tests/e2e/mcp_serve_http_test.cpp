// `plumewise mcp serve` over streamable HTTP: the server runs in the background on a free loopback
// port and is asked with curl.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The server in the background, its output in a log, ready once it logs that it listens.
class McpHttpServer {
public:
    // Returns only when the listening line has appeared, so a test can send requests as soon as
    // the object exists. The server then runs for as long as the object lives.
    McpHttpServer(const testing::ScratchHome& home, const std::vector<std::string>& args)
        : log_(home.home() / "server.log"), program_(argv(home, args), environment(home), log_, true) {
        program_.ready_line();
    }

    // Reads the file anew on each call, so it includes what the server has written since it became
    // ready.
    std::string log() const { return testing::read_file(log_); }

private:
    // Static because it runs while the members are still being initialised. The text waited for
    // stops before the address, so it fits any host and port.
    static std::vector<std::string> argv(const testing::ScratchHome& home, const std::vector<std::string>& args) {
        std::vector<std::string> all = {plumewise_binary(), "mcp", "serve"};
        all.insert(all.end(), args.begin(), args.end());
        return testing::ready_when_output_contains("MCP server listening on ", all, home.home());
    }
    static testing::Environment environment(const testing::ScratchHome& home) {
        testing::Environment env = home.environment();
        // Readiness depends on the listening message being logged, so the log level is set here
        // and not left to a default.
        env["PLUMEWISE_LOG"] = "plumewise::mcp=info";
        return env;
    }

    // Must stay declared before program_: members are initialised in this order, and program_ is
    // given log_ as its output file.
    fs::path log_;
    testing::BackgroundProgram program_;
};

struct CurlAnswer {
    // Stays 0 when curl got no answer, which then fails any comparison with a real status.
    int status = 0;
    std::string headers;  ///< names in lower case
    std::string body;

    // Give the name in lower case. The newline in front keeps it from matching in the middle of a
    // line, and a missing header gives an empty string. Values have been put in lower case along
    // with the names.
    std::string header(const std::string& name) const {
        const std::size_t at = headers.find("\n" + name + ": ");
        if (at == std::string::npos) return "";
        // The 3 covers the leading newline, the colon and the space.
        const std::size_t start = at + name.size() + 3;
        return headers.substr(start, headers.find('\r', start) - start);
    }
};

// One curl request; `args` go before the URL.
CurlAnswer curl(int port, const std::string& path, std::vector<std::string> args) {
    // -i puts the headers on standard output ahead of the body, which the splitting below needs;
    // -s keeps curl's progress display away.
    std::vector<std::string> argv = {"curl", "-s", "-i"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("http://127.0.0.1:" + std::to_string(port) + path);
    const testing::ProgramResult run = testing::run_program({.argv = argv});
    CurlAnswer answer;
    std::string rest = run.out;
    // Interim answers (100 Continue) come first; the last header block is the answer's.
    for (;;) {
        const std::size_t end = rest.find("\r\n\r\n");
        if (end == std::string::npos) break;
        // The added newline lets header() find a name at the start of any line. Keeping two
        // characters of the separator leaves the last header its '\r', where header() stops
        // reading.
        answer.headers = "\n" + rest.substr(0, end + 2);
        rest = rest.substr(end + 4);
        if (!answer.headers.starts_with("\nHTTP/1.1 1")) break;
    }
    // tolower is undefined for negative values, hence the step through unsigned char.
    for (char& c : answer.headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // In "\nHTTP/1.1 200" the newline is at 0 and the code at 10 to 12, so more than 13 characters
    // are needed before it can be cut out. Without a header block this is skipped.
    if (answer.headers.size() > 13) answer.status = std::stoi(answer.headers.substr(10, 3));
    answer.body = rest;
    return answer;
}

// Turns a message into curl arguments. Each extra header is a full "Name: value" line and gets its
// own -H.
std::vector<std::string> post(const json& message, std::vector<std::string> headers = {}) {
    std::vector<std::string> args = {"-X", "POST", "-H", "Content-Type: application/json", "-H",
                                     "Accept: application/json, text/event-stream", "--data-binary", message.dump()};
    for (std::string& header : headers) {
        args.push_back("-H");
        args.push_back(std::move(header));
    }
    return args;
}

json request(int id, const std::string& method, json params = json::object()) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

// The opening message of each session; it has id 1, and follow-up requests take higher ones.
const json kInitialize = request(1, "initialize", {{"protocolVersion", "2025-06-18"},
                                                   {"capabilities", json::object()},
                                                   {"clientInfo", {{"name", "curl"}, {"version", "1"}}}});

TEST(McpServeHttp, ServesSessionsToCurlAndRefusesWhatDoesNotBelong) {
    const testing::ScratchHome home;
    const int port = free_port();
    // The port is passed with a leading plus sign, as in +8080, so the option must accept that
    // form; the log check at the end expects the plain number.
    const McpHttpServer server(home, {"--port", "+" + std::to_string(port)});

    const CurlAnswer opened = curl(port, "/mcp", post(kInitialize));
    ASSERT_EQ(opened.status, 200) << opened.headers << opened.body;
    EXPECT_EQ(opened.header("content-type"), "application/json");
    EXPECT_EQ(json::parse(opened.body).at("result").at("protocolVersion"), "2025-06-18");
    const std::string session = "Mcp-Session-Id: " + opened.header("mcp-session-id");
    // "Mcp-Session-Id: " has 16 characters and the id 32. A missing header would leave just the 16
    // and stop the test here.
    ASSERT_EQ(session.size(), 16U + 32U) << opened.headers;

    const CurlAnswer initialized =
        curl(port, "/mcp", post({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, {session}));
    EXPECT_EQ(initialized.status, 202);
    EXPECT_EQ(initialized.body, "");
    // The 22 tools are the same number the stdio server offers without --enable-write.
    const CurlAnswer listed = curl(port, "/mcp", post(request(2, "tools/list"), {session, "MCP-Protocol-Version: 2025-06-18"}));
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(json::parse(listed.body).at("result").at("tools").size(), 22U);

    struct Refusal {
        const char* what;
        std::string path;
        std::vector<std::string> args;
        int status;
    };
    const std::string oversized = (home.home() / "oversized.json").string();
    // One byte over 4 MiB. It goes through a file because it is too long for a command line
    // argument, and the temporary stream closes at the end of this statement, so the data is on
    // disk before curl reads it.
    std::ofstream(oversized) << std::string(4 * 1024 * 1024 + 1, ' ');
    // Each request has one thing wrong, and the valid session is sent where the path, Host or
    // Origin is at fault, so the status cannot come from a missing session. The third row has no
    // -X and is a GET. The large body is only spaces and has no session, yet the answer is 413, so
    // its size is judged first.
    const Refusal refusals[] = {
        {"no session", "/mcp", post(request(3, "tools/list")), 400},
        {"an unknown session", "/mcp", post(request(3, "tools/list"), {"Mcp-Session-Id: 00ff"}), 404},
        {"a stream asked for", "/mcp", {"-H", "Accept: text/event-stream", "-H", session}, 405},
        {"another path", "/other", post(request(3, "tools/list"), {session}), 404},
        {"a rebound name", "/mcp", post(request(3, "tools/list"), {session, "Host: rebind.example"}), 403},
        {"another site's page", "/mcp", post(request(3, "tools/list"), {session, "Origin: http://evil.example"}), 403},
        {"a body over 4 MiB", "/mcp",
         {"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", "@" + oversized}, 413},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_EQ(curl(port, refusal.path, refusal.args).status, refusal.status) << refusal.what;
    }
    EXPECT_NE(server.log().find("MCP server listening on http://127.0.0.1:" + std::to_string(port) + "/mcp"),
              std::string::npos)
        << server.log();
}

TEST(McpServeHttp, AnswersADeeplyNestedInitializeWithAParseErrorAndStaysUp) {
    const testing::ScratchHome home;
    const int port = free_port();
    const McpHttpServer server(home, {"--port", "+" + std::to_string(port)});
    const std::string deep = (home.home() / "deep.json").string();
    // About 400 KB, well below the 4 MiB limit, so the refusal comes from the nesting of 200,000
    // arrays and not from the size.
    std::ofstream(deep) << R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)" << std::string(200'000, '[')
                        << std::string(200'000, ']') << "}";
    const CurlAnswer refused = curl(port, "/mcp",
                                {"-X", "POST", "-H", "Content-Type: application/json", "-H",
                                 "Accept: application/json, text/event-stream", "--data-binary", "@" + deep});
    ASSERT_EQ(refused.status, 400) << refused.headers << refused.body;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(json::parse(refused.body).at("error"), (json{{"code", -32700}, {"message", "Parse error"}}));
    EXPECT_EQ(refused.header("mcp-session-id"), "");

    // A new session on the same process shows that it survived. The list is then asked for without
    // the initialized notification and is still answered.
    const CurlAnswer opened = curl(port, "/mcp", post(kInitialize));
    ASSERT_EQ(opened.status, 200) << opened.body;
    const CurlAnswer listed = curl(port, "/mcp", post(request(2, "tools/list"), {"Mcp-Session-Id: " + opened.header("mcp-session-id")}));
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(json::parse(listed.body).at("result").at("tools").size(), 22U);
}

TEST(McpServeHttp, ASecondServerOnThePortFailsToBind) {
    const testing::ScratchHome home;
    const int port = free_port();
    // The constructor has waited for the listening line, so the port is taken before the second
    // server tries it, and `first` holds it until the test ends.
    const McpHttpServer first(home, {"--port", std::to_string(port)});
    const testing::ProgramResult second = run_plumewise(home, {"mcp", "serve", "--port", std::to_string(port)});
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_TRUE(second.err.starts_with("Error: MCP_BIND_FAILED: address 127.0.0.1:" + std::to_string(port) +
                                       " already in use: Address already in use"))
        << second.err;
}

TEST(McpServeHttp, PortZeroAnnouncesThePortTheSystemChose) {
    const testing::ScratchHome home;
    const McpHttpServer server(home, {"--port", "0"});
    const std::string log = server.log();
    const std::string opening = "MCP server listening on http://127.0.0.1:";
    const std::size_t at = log.find(opening);
    ASSERT_NE(at, std::string::npos) << log;
    // stoi stops at the first character that is not a digit, so "43121/mcp" gives 43121.
    const int port = std::stoi(log.substr(at + opening.size()));
    // A 0 would mean that the log repeats the requested port instead of the one in use.
    ASSERT_NE(port, 0) << log;
    EXPECT_EQ(curl(port, "/mcp", post(kInitialize)).status, 200);
}

TEST(McpServeHttp, RefusesAPathThatCannotCarryTheEndpoint) {
    const testing::ScratchHome home;
    // "/" is the root itself and "mcp" lacks the leading slash. The run must end by itself, so the
    // path has to be refused before serving begins.
    for (const std::string path : {"/", "mcp"}) {
        const testing::ProgramResult run = run_plumewise(home, {"mcp", "serve", "--port", "0", "--path", path});
        EXPECT_EQ(run.exit_code, 1) << path;
        EXPECT_EQ(run.err, "Error: [E004] invalid value '" + path +
                               "' for 'path'; expected a path below the root that starts with '/', such as /mcp\n");
    }
}

TEST(McpServeHttp, WarnsWhenWriteToolsAreServedBeyondThisMachine) {
    const testing::ScratchHome home;
    const McpHttpServer open(home, {"--host", "0.0.0.0", "--port", std::to_string(free_port()), "--enable-write"});
    // The log is read as soon as the server is ready, so the warning has to be written by then.
    EXPECT_NE(open.log().find("Warning: write tools are enabled on 0.0.0.0"), std::string::npos) << open.log();
}

}  // namespace
}  // namespace plumewise::e2e
