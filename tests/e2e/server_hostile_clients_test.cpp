// Both servers, `server serve` and `mcp serve --transport http`, against clients that hold them
// up: chunked bodies that never end, heads trickled over many connections, sessions never ended.
// The clients are bare sockets of the test; the server runs under a memory cap.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "plumewise/testing/raw_http_client.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::chunk;
using testing::RawConnection;
namespace fs = std::filesystem;

constexpr std::size_t kMemoryCapMib = 1024;

struct Served {
    const char* name;
    std::vector<std::string> args;
    std::string ready_marker;
    std::string probe_head;     ///< a request the server answers with 200, up to its body
    std::string probe_body;
    std::string json_route;  ///< the request line and headers of a route that reads a JSON body
    testing::Environment env;
};

const std::string kBothForms = "Accept: application/json, text/event-stream\r\n";
const std::string kInitializeBody =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{}}})";

std::string host_line(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

std::vector<Served> both_servers(int port) {
    const std::string port_text = std::to_string(port);
    const std::string host = host_line(port);
    return {
        {"server serve", {"server", "serve", "--port", port_text}, "Listening on: http://",
         "GET /healthz HTTP/1.1\r\n" + host, "", "POST /api/v1/search HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n"},
        {"mcp serve", {"mcp", "serve", "--transport", "http", "--port", port_text}, "MCP server listening on ",
         "POST /mcp HTTP/1.1\r\n" + host + kBothForms + "Content-Type: application/json\r\n", kInitializeBody,
         "POST /mcp HTTP/1.1\r\n" + host + kBothForms + "Content-Type: application/json\r\n",
         {{"PLUMEWISE_LOG", "plumewise::mcp=info"}}},
    };
}

// The server in the background under the memory cap, its output in a log, ready once it says
// where it listens.
class CappedServer {
public:
    CappedServer(const testing::ScratchHome& home, const Served& served)
        : log_(home.home() / "server.log") {
        fs::create_directories(home.home() / "project" / "skills");
        std::ofstream(home.home() / "project" / "skill-project.toml") << "[tool.plumewise]\nskills_directory = \"skills\"\n";
        std::vector<std::string> argv = {plumewise_binary()};
        argv.insert(argv.end(), served.args.begin(), served.args.end());
        testing::Environment env = home.environment();
        for (const auto& [name, value] : served.env) env[name] = value;
        const testing::ProgramRun run = testing::with_memory_cap(
            {.argv = testing::ready_when_output_contains(served.ready_marker, argv, home.home() / "project"),
             .env = env,
             .memory_limit_mb = kMemoryCapMib});
        program_ = std::make_unique<testing::BackgroundProgram>(run.argv, run.env, log_, true);
        program_->ready_line();
        // `server serve` prints where it listens just before it binds.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!RawConnection(std::stoi(served.args.back())).connected() && std::chrono::steady_clock::now() < until) {
        }
    }

    bool running() { return program_->running(); }
    std::string log() const { return testing::read_file(log_); }
    /// The most memory the server has held, from the kernel's count.
    std::size_t peak_mib() const {
        std::ifstream status("/proc/" + std::to_string(program_->pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) / 1024;
        }
        return 0;
    }

private:
    fs::path log_;
    std::unique_ptr<testing::BackgroundProgram> program_;
};

std::string probe(int port, const Served& served, const std::string& source = "127.0.0.1") {
    // A probe that waits longer than a second counts as held up.
    RawConnection connection(port, source, 1s);
    connection.send(served.probe_head + "Content-Length: " + std::to_string(served.probe_body.size()) + "\r\n\r\n" +
                    served.probe_body);
    return connection.read_answer();
}

// Sends chunks of 64 KiB until the server answers or `limit` bytes are out; the answer and the
// bytes sent.
std::pair<std::string, std::size_t> send_chunks_until_answered(int port, const Served& served, std::size_t limit) {
    RawConnection connection(port);
    if (!connection.send(served.json_route + "Transfer-Encoding: chunked\r\n\r\n")) return {"", 0};
    const std::string piece = chunk(std::string(64 * 1024, ' '));
    std::string answer;
    std::size_t sent = 0;
    while (answer.empty() && sent < limit && connection.send(piece)) {
        sent += 64 * 1024;
        answer = connection.received_now();
    }
    return {answer + connection.read_until_closed(), sent};
}

TEST(HostileClients, ChunkedBodiesPastTheCapAreRefusedBeforeTheyEndAndMemoryStaysLow) {
    for (const Served& served : both_servers(free_port())) {
        const testing::ScratchHome home;
        const int port = std::stoi(served.args.back());
        CappedServer server(home, served);
        std::vector<std::pair<std::string, std::size_t>> results(4);
        std::vector<std::thread> clients;
        for (auto& result : results) {
            clients.emplace_back([&] { result = send_chunks_until_answered(port, served, 600U * 1024 * 1024); });
        }
        for (std::thread& client : clients) client.join();
        for (const auto& [answer, sent] : results) {
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << served.name << ": " << answer.substr(0, 300);
            EXPECT_LT(sent, 64U * 1024 * 1024) << served.name;
        }
        ASSERT_TRUE(server.running()) << served.name << server.log();
        EXPECT_TRUE(probe(port, served).starts_with("HTTP/1.1 200")) << served.name;
        EXPECT_LT(server.peak_mib(), 400U) << served.name;
    }
}

// One address holds at most its share of the connections, so a probe from another is answered.
TEST(HostileClients, FortyTricklingConnectionsLeaveTheProbeAnsweredWithinASecond) {
    for (const Served& served : both_servers(free_port())) {
        const testing::ScratchHome home;
        const int port = std::stoi(served.args.back());
        CappedServer server(home, served);
        std::vector<std::unique_ptr<RawConnection>> tricklers;
        for (int i = 0; i < 40; ++i) {
            tricklers.push_back(std::make_unique<RawConnection>(port));
            ASSERT_TRUE(tricklers.back()->send("GET /healthz HTTP/1.1\r\n")) << served.name;
        }
        for (int line = 0; line < 3; ++line) {
            for (const auto& trickler : tricklers) trickler->send("X-Line-" + std::to_string(line) + ": x\r\n");
            const std::string answer = probe(port, served, "127.0.0.2");
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << served.name << " after line " << line << ": " << answer;
        }
        EXPECT_TRUE(server.running()) << served.name;
    }
}

// Bodies trickled a byte at a time hold no more workers than one address may have connections.
TEST(HostileClients, SixtyFourTrickledBodiesLeaveAProbeFromAnotherAddressAnswered) {
    for (const Served& served : both_servers(free_port())) {
        const testing::ScratchHome home;
        const int port = std::stoi(served.args.back());
        CappedServer server(home, served);
        std::vector<std::unique_ptr<RawConnection>> tricklers;
        for (int i = 0; i < 64; ++i) {
            tricklers.push_back(std::make_unique<RawConnection>(port));
            tricklers.back()->send(served.json_route + "Content-Length: 100000\r\n\r\n{");
        }
        for (int round = 0; round < 3; ++round) {
            for (const auto& trickler : tricklers) trickler->send(" ");
            const std::string answer = probe(port, served, "127.0.0.2");
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << served.name << " round " << round << ": " << answer;
        }
        EXPECT_TRUE(server.running()) << served.name;
    }
}

// Connections that send nothing, or trickle their bodies, from the probe's own address and from
// two others, hold no worker the probe needs: every local client shares 127.0.0.1.
TEST(HostileClients, IdleAndTricklingClientsOfEveryLocalAddressLeaveALocalProbeAnswered) {
    for (const Served& served : both_servers(free_port())) {
        const testing::ScratchHome home;
        const int port = std::stoi(served.args.back());
        CappedServer server(home, served);
        std::vector<std::unique_ptr<RawConnection>> idle;
        std::vector<std::unique_ptr<RawConnection>> tricklers;
        const auto open_idle = [&] {
            idle.clear();
            for (int i = 0; i < 16; ++i) idle.push_back(std::make_unique<RawConnection>(port));
        };
        open_idle();
        for (const std::string source : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
            for (int i = 0; i < 16; ++i) {
                tricklers.push_back(std::make_unique<RawConnection>(port, source));
                ASSERT_TRUE(tricklers.back()->send(served.json_route + "Content-Length: 100000\r\n\r\n{")) << source;
            }
        }
        for (int round = 0; round < 3; ++round) {
            for (const auto& trickler : tricklers) trickler->send(" ");
            const std::string answer = probe(port, served);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << served.name << " round " << round << ": " << answer;
            // Idle connections are closed after a while; the client opens them again at once.
            open_idle();
        }
        EXPECT_TRUE(server.running()) << served.name;
    }
}

// How a body is framed is read from the head, before any of the body is waited for: a chunked
// body ends where its chunks say on every method, never read as further requests, and a length
// that cannot frame one is refused at once (the reads give up after a second).
TEST(HostileClients, BodiesAreFramedByTheirHeadAndBadLengthsRefusedAtOnce) {
    for (const Served& served : both_servers(free_port())) {
        const testing::ScratchHome home;
        const int port = std::stoi(served.args.back());
        CappedServer server(home, served);
        const std::string get = "GET /healthz HTTP/1.1\r\n" + host_line(port);
        const std::string inner = get + "\r\n" + get + "\r\n" + get + "\r\n";
        struct Case {
            std::string name;
            std::string request;
            std::string status_line;  ///< of the one answer
            std::string text;         ///< its body's end, when it matters
        };
        const std::vector<Case> cases = {
            {"chunked GET body", get + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunk(inner) + "0\r\n\r\n",
             served.name == std::string("mcp serve") ? "HTTP/1.1 404" : "HTTP/1.1 200", ""},
            {"empty length on a GET", get + "Content-Length: 0\r\nConnection: close\r\n\r\n",
             served.name == std::string("mcp serve") ? "HTTP/1.1 404" : "HTTP/1.1 200", ""},
            {"negative length", served.json_route + "Content-Length: -1\r\n\r\n", "HTTP/1.1 400",
             "Bad Request: Content-Length must be a decimal number"},
            {"signed length", served.json_route + "Content-Length: +12\r\n\r\n", "HTTP/1.1 400",
             "Bad Request: Content-Length must be a decimal number"},
            {"listed length", served.json_route + "Content-Length: 12, 12\r\n\r\n", "HTTP/1.1 400",
             "Bad Request: Content-Length must be a decimal number"},
            {"23-digit length", served.json_route + "Content-Length: 12345678901234567890123\r\n\r\n", "HTTP/1.1 413",
             "Request body is too large"},
            {"length above the cap", served.json_route + "Content-Length: 4194305\r\n\r\n{", "HTTP/1.1 413",
             "Request body is too large"},
        };
        for (const Case& c : cases) {
            RawConnection connection(port, "127.0.0.1", 1s);
            ASSERT_TRUE(connection.send(c.request)) << served.name << ": " << c.name;
            const std::string answer = connection.read_until_closed();
            EXPECT_TRUE(answer.starts_with(c.status_line)) << served.name << ": " << c.name << "\n" << answer.substr(0, 300);
            EXPECT_EQ(answer.find("HTTP/1.1 ", 1), std::string::npos) << served.name << ": " << c.name << "\n" << answer;
            EXPECT_TRUE(answer.ends_with(c.text)) << served.name << ": " << c.name << "\n" << answer.substr(0, 300);
        }
        EXPECT_TRUE(server.running()) << served.name;
    }
}

TEST(HostileClients, TheSixtyFifthMcpSessionEndsTheOneNeverUsed) {
    const testing::ScratchHome home;
    Served served = both_servers(free_port())[1];
    served.env["PLUMEWISE_LOG"] = "debug";
    const int port = std::stoi(served.args.back());
    CappedServer server(home, served);
    const auto session_of = [](const std::string& answer) {
        const std::size_t at = answer.find("Mcp-Session-Id: ");
        return at == std::string::npos ? std::string() : answer.substr(at + 16, 32);
    };
    const auto list_tools = [&](const std::string& session) {
        const std::string body = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
        RawConnection connection(port);
        connection.send(served.probe_head + "Mcp-Session-Id: " + session + "\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
        return connection.read_answer();
    };
    std::vector<std::string> sessions;
    for (int i = 0; i < 65; ++i) {
        const std::string answer = probe(port, served);
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << "initialize " << i + 1 << ": " << answer;
        sessions.push_back(session_of(answer));
        // All but the first are used once after they are opened.
        if (i > 0 && i < 64) ASSERT_TRUE(list_tools(sessions.back()).starts_with("HTTP/1.1 200")) << i;
    }
    EXPECT_TRUE(list_tools(sessions.front()).starts_with("HTTP/1.1 404")) << "the session never used is ended";
    for (const std::string& kept : {sessions[1], sessions.back()}) {
        EXPECT_TRUE(list_tools(kept).starts_with("HTTP/1.1 200")) << kept;
    }
    EXPECT_NE(server.log().find("the session store is full; ending the session silent the longest (never used after "
                                "initialize)"),
              std::string::npos)
        << server.log().substr(0, 2000);
}

}  // namespace
}  // namespace plumewise::e2e
