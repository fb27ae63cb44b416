/*
 * Runs serve_stdio over string streams and inspects the lines it writes. stdio_session builds a
 * session with one tool, whose calls leave start and end marks in a CallLog. The tests cover input
 * that cannot be read, the reply to each kind of line, and the order of tool calls. The command
 * keeps a reference to the log, so the log must outlive the session.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "plumewise/framework/mcp/stdio_transport.hpp"
#include "../tool_bridge/bridge_harness.hpp"
#include "deep_messages.hpp"

namespace plumewise::framework::mcp {
namespace {

using nlohmann::json;

// Records when each call starts and ends, and how many ran at once.
struct CallLog {
    // Guards `events`; the two counters are atomic and do not need it.
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<int> running = 0;
    // Highest value `running` has reached. It stays at 1 when calls never overlap.
    std::atomic<int> most_at_once = 0;

    void record(const std::string& event) {
        const std::lock_guard lock(mutex);
        events.push_back(event);
    }
};

std::shared_ptr<McpSession> stdio_session(CallLog& log) {
    command::CommandRegistry registry;
    registry.register_command(
        command::CommandPath::of({"work"}),
        testing::tool_entry("work", {spec::ArgSpec{.name = "n"}}, [&log](spec::ValidatedArgs args, command::RunContext& context) {
            const std::string n = spec::to_text(*args.get("n"));
            log.record("start " + n);
            const int now = ++log.running;
            // Raises the maximum without a lock. With now = 2 and a stored 1, the exchange writes
            // 2. If another thread stores 3 first, the failed exchange loads 3 into `seen` and the
            // loop ends without lowering it.
            for (int seen = log.most_at_once; now > seen && !log.most_at_once.compare_exchange_weak(seen, now);) {
            }
            for (int i = 0; i < 1000; ++i) std::this_thread::yield();  // room for another call to overlap
            --log.running;
            log.record("end " + n);
            context.print_line("did " + n);
        }));
    auto tools = std::make_shared<const McpToolSet>(McpToolSet::from_registry(registry, "app", false));
    auto handler = std::make_shared<McpServerHandler>(tools, TransportMode::Stdio);
    // Tool calls share this mutex, which keeps them from overlapping.
    handler->set_tool_call_lock(std::make_shared<std::mutex>());
    return std::make_shared<McpSession>(handler, ServerIdentity{"app", "1"});
}

// Parses line by line and throws on a line that is not JSON, so stray output fails the test.
std::vector<json> replies(const std::string& text) {
    std::vector<json> all;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) all.push_back(json::parse(line));
    return all;
}

std::string call_line(int id, int n) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                {"params", {{"name", "app_work"}, {"arguments", {{"n", std::to_string(n)}}}}}}
        .dump();
}

TEST(StdioTransport, AnswersDeeplyNestedMessagesWithAParseErrorAndServesOn) {
    CallLog log;
    const auto session = stdio_session(log);
    std::string input;
    const std::vector<testing::DeepMessage> deep = testing::deep_initialize_messages();
    for (const testing::DeepMessage& message : deep) input += message.text + "\n";
    // Two ordinary requests after the deep ones show that the session still works.
    input += R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{}})" "\n"
             R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})" "\n";
    std::istringstream in(input);
    std::ostringstream out;
    serve_stdio(*session, in, out, 4 * 1024 * 1024);
    const std::vector<json> answers = replies(out.str());
    // The answers are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(answers.size(), deep.size() + 2) << out.str().substr(0, 400);
    for (std::size_t i = 0; i < deep.size(); ++i) {
        EXPECT_EQ(answers[i], parse_error_reply()) << deep[i].what;
        EXPECT_EQ(answers[i].at("error").at("code"), -32700) << deep[i].what;
    }
    EXPECT_EQ(answers[deep.size()].at("id"), 2);
    EXPECT_TRUE(answers[deep.size()].contains("result"));
    EXPECT_EQ(answers[deep.size() + 1].at("id"), 3);
    EXPECT_EQ(answers[deep.size() + 1].at("result").at("tools").at(0).at("name"), "app_work");
}

TEST(StdioTransport, AnswersLineByLineAndSkipsWhatItCannotRead) {
    CallLog log;
    const auto session = stdio_session(log);
    // The input holds a line ending in CRLF, a blank line, broken JSON, 80 spaces against a limit
    // of 64, and a last line without a newline. The blank line gets no reply, which leaves four.
    std::istringstream in("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\r\n"
                          "\n"
                          "{not json\n" +
                          std::string(80, ' ') + "\n"
                          "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}");
    std::ostringstream out;
    EXPECT_EQ(serve_stdio(*session, in, out, 64), "the input stream was closed");
    const std::vector<json> answers = replies(out.str());
    ASSERT_EQ(answers.size(), 4U) << out.str();
    EXPECT_EQ(answers[0].at("id"), 1);
    EXPECT_EQ(answers[1], parse_error_reply());
    // The overlong line is answered as an invalid request and not as a parse error, and reading
    // continues with the line after it.
    EXPECT_EQ(answers[2], invalid_request_reply());
    EXPECT_EQ(answers[3], (json{{"id", 2}, {"jsonrpc", "2.0"}, {"result", json::object()}}));
    // A space after a colon would mean that the JSON was written with indentation.
    EXPECT_EQ(out.str().find(": "), std::string::npos) << "compact lines";
}

TEST(StdioTransport, RunsToolCallsOneAfterAnotherAndAnswersThemBeforeItEnds) {
    CallLog log;
    const auto session = stdio_session(log);
    std::istringstream in("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\n" + call_line(2, 1) +
                          "\n" + call_line(3, 2) + "\n" + call_line(4, 3) + "\n");
    std::ostringstream out;
    serve_stdio(*session, in, out);
    // Each end comes before the next start, in the order in which the requests arrived.
    EXPECT_EQ(log.events, (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2", "start 3", "end 3"}));
    EXPECT_EQ(log.most_at_once, 1);
    const std::vector<json> answers = replies(out.str());
    // The input ends right after the last call, yet all replies are written by the time
    // serve_stdio returns.
    ASSERT_EQ(answers.size(), 4U);
    EXPECT_EQ(answers[3].at("result").at("content").at(0).at("text"), "did 3\n");
}

}  // namespace
}  // namespace plumewise::framework::mcp
