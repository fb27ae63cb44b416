/*
 * Runs a real HttpServer on a loopback port and checks what comes back over TCP. RunningServer
 * binds the port and serves on its own thread; its destructor fires the TestSignal that serve
 * waits on, then joins. Well-formed requests go through httplib, while repeated headers, chunked
 * bodies and half-sent requests are written as raw bytes. Several tests pass small ServerLimits,
 * so that a cap or deadline is reached within a short run.
 */
#include "plumewise/framework/api/http_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plumewise/framework/api/router.hpp"
#include "plumewise/testing/raw_http_client.hpp"

namespace plumewise::framework::api {
namespace {

using namespace std::chrono_literals;
using plumewise::testing::chunk;
using plumewise::testing::RawConnection;

/// A shutdown that the test fires.
class TestSignal : public ShutdownSignal {
public:
    // The predicate makes a fire() that came before the wait count, and since done_ is not set
    // back, later waits return at once.
    void wait() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
    }
    // Cancelling and firing are the same here, so a waiter cannot tell which of them woke it.
    void cancel() override { fire(); }
    void fire() {
        {
            // The flag changes under the mutex, or a waiter could test it, miss the change and
            // then sleep through the notification. The lock ends before the notification so that
            // the woken thread does not run straight into it.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_; goes from false to true and stays there.
    bool done_ = false;
};

/// A server on a free loopback port, serving until the object goes away.
struct RunningServer {
    // Port 0 lets the system pick a free port, which bind returns, so tests can run side by side.
    // Binding happens before the thread starts: if it throws, there is no thread to join. The
    // thread takes its own copy of the options.
    explicit RunningServer(Handler handler, ServeOptions options = {}, ServerLimits limits = {})
        : health("1.0"), server(std::move(handler), limits), port(server.bind("127.0.0.1", 0)),
          thread([this, options] { serve(server, health, signal, options); }) {}
    // The signal must fire before the join, which otherwise waits for a serve that was not told to
    // stop. Firing again after a test has fired it itself changes nothing.
    ~RunningServer() {
        signal.fire();
        thread.join();
    }
    // Makes a new client per call, so two threads of a test share none. Decompression is off, so
    // that the body is compared as it was sent.
    httplib::Client client() const {
        httplib::Client client("127.0.0.1", port);
        client.set_decompress(false);
        return client;
    }

    // The order of these members matters: they are initialised from top to bottom. The port comes
    // from the server, and the thread uses health, server and signal, so it must stay last.
    HealthState health;
    HttpServer server;
    int port;
    TestSignal signal;
    std::thread thread;
};

TEST(HttpServer, HandsEveryMethodTheRawTargetAndSendsBodiesAsMade) {
    Router router;
    router.route("GET", "/skills/{id}", [](Request& request) {
        // With the id team/demo this body is 57 bytes long, so the padding takes it past 32.
        return Response::json(200, R"({"id":")" + request.param("id") + R"(","padding":"more than thirty-two bytes"})");
    });
    router.route("PUT", "/skills/{id}", [](Request& request) { return Response::text(200, "put " + request.body); });
    const RunningServer running(std::move(router).into_handler(), {}, ServerLimits{.max_body = 64});
    httplib::Client client = running.client();

    // The encoded slash must not split the path: the route sees one segment and gets the id
    // team/demo. The client offers compression, yet the answer must carry no Content-Encoding.
    const auto get = client.Get("/skills/team%2Fdemo", {{"Accept-Encoding", "gzip, br"}});
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body, R"({"id":"team/demo","padding":"more than thirty-two bytes"})");
    EXPECT_FALSE(get->has_header("Content-Encoding"));
    EXPECT_EQ(get->get_header_value("Content-Type"), "application/json");

    const auto put = client.Put("/skills/x", "body", "text/plain");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->body, "put body");
    // The path has routes for GET and PUT, so another method gives 405, whereas a path without a
    // route gives 404 and an empty body.
    const auto patch = client.Patch("/skills/x", "", "text/plain");
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->status, 405);
    const auto missing = client.Delete("/nope");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "");

    // One byte over the cap of 64. The route would answer 200 with "put ", so the 413 shows that
    // it did not run.
    const auto large = client.Put("/skills/x", std::string(65, 'a'), "application/json");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 413);
    EXPECT_EQ(large->body, "Request body is too large");
}

/// What the server at `port` sends back for `bytes`, read until it closes the connection.
std::string raw_exchange(int port, const std::string& bytes) {
    // Written on a plain socket because these tests need exact bytes, such as a repeated
    // Content-Length or a second request straight after the first.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounds each recv to 5 s. If the server keeps the connection open, the loop ends and the
    // caller compares what arrived so far, instead of hanging.
    const timeval wait{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    // A failed connect or an incomplete send leaves the answer empty, which the callers'
    // expectations then report. MSG_NOSIGNAL turns a write to a closed connection into an error;
    // without it SIGPIPE would end the test process.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        char buffer[4096];
        // Zero means the server closed the connection and a negative result means an error or the
        // time-out; both end the reading.
        for (ssize_t got; (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(socket);
    return answer;
}

// Numbers the names so that no header repeats: a count of 2 gives X-Line-0 and X-Line-1. The blank
// line that ends a head is left to the caller.
std::string header_lines(std::size_t count) {
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) lines += "X-Line-" + std::to_string(i) + ": x\r\n";
    return lines;
}

TEST(HttpServer, RepeatedHostOrLengthAndTooManyHeaderLinesAreRefusedBeforeTheBody) {
    Router router;
    // The answer repeats the Host and the body, so the words "host localhost" in an answer prove
    // that a request reached this route.
    router.route_any("/echo", [](Request& request) {
        return Response::text(200, "host " + *request.header("Host") + " body " + request.body);
    });
    const RunningServer running(std::move(router).into_handler());
    // Each request is followed by a second one on the same connection, which a refusal must not reach.
    const std::string next = "GET /echo HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    // The head stops before its blank line, which the loop adds. The status line is compared as a
    // prefix, the text as the whole body.
    struct Case {
        std::string head;
        std::string body;
        std::string status_line;
        std::string text;
    };
    // The two lengths disagree: taking 0 would leave "ab" to be read as the start of the next
    // request. With Host, 100 extra lines make 101, one over the cap; 100,000 lines check that a
    // head far beyond it gets the same answer.
    const std::vector<Case> cases = {
        {"POST /echo HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\nContent-Length: 2\r\n", "ab",
         "HTTP/1.1 400", "Bad Request: more than one Host header"},
        {"POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\nContent-Length: 0\r\n", "ab",
         "HTTP/1.1 400", "Bad Request: more than one Content-Length header"},
        {"GET /echo HTTP/1.1\r\nHost: localhost\r\n" + header_lines(100), "", "HTTP/1.1 431",
         "Request Header Fields Too Large: more than 100 header lines"},
        {"GET /echo HTTP/1.1\r\nHost: localhost\r\n" + header_lines(100'000), "", "HTTP/1.1 431",
         "Request Header Fields Too Large: more than 100 header lines"},
    };
    for (const Case& refused : cases) {
        const std::string answer = raw_exchange(running.port, refused.head + "\r\n" + refused.body + next);
        EXPECT_TRUE(answer.starts_with(refused.status_line)) << answer.substr(0, 200);
        // The text must directly follow the blank line and end the answer, so nothing sent for the
        // second request may come after it.
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + refused.text)) << answer.substr(0, 400);
        // Equal first and last positions mean that the header appears at most once; the next check
        // rules out that it is absent.
        EXPECT_EQ(answer.find("Connection: close"), answer.rfind("Connection: close")) << answer.substr(0, 400);
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << refused.text;
        EXPECT_EQ(answer.find("host localhost"), std::string::npos) << refused.text;
    }
    // The cap counts the client's lines: Host and 99 others still pass, and so does a body.
    const std::string passed = raw_exchange(
        running.port, "POST /echo HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Length: 2\r\n" +
                          header_lines(97) + "\r\nab");
    // Host, Connection, Content-Length and 97 numbered lines make exactly 100.
    EXPECT_TRUE(passed.starts_with("HTTP/1.1 200")) << passed.substr(0, 200);
    EXPECT_TRUE(passed.ends_with("host localhost body ab")) << passed.substr(0, 200);
}

TEST(HttpServer, ReadsAChunkedBodyUpToTheCapAndRefusesTheRestBeforeItIsSent) {
    Router router;
    router.route_any("/echo", [](Request& request) { return Response::text(200, "body " + request.body); });
    const RunningServer running(std::move(router).into_handler(), {}, ServerLimits{.max_body = 64});
    const std::string head = "POST /echo HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n";

    // Up to the cap, the chunks make the body, and the connection carries the next request.
    RawConnection fits(running.port);
    // 3 + 61 = 64 bytes, exactly the cap, split over two chunks so that the sum is what counts.
    const std::string body = "abc" + std::string(61, 'd');
    ASSERT_TRUE(fits.send(head + chunk("abc") + chunk(body.substr(3)) + "0\r\n\r\n"));
    EXPECT_TRUE(fits.read_answer().ends_with("\r\n\r\nbody " + body));
    // Had the server left part of the first body or its closing zero chunk unread, those bytes
    // would be taken for the start of this request.
    ASSERT_TRUE(fits.send(head + chunk("next") + "0\r\n\r\n"));
    EXPECT_TRUE(fits.read_answer().ends_with("\r\n\r\nbody next"));

    // Far more than the cap, a chunk at a time: the refusal comes long before the last one.
    RawConnection endless(running.port);
    ASSERT_TRUE(endless.send(head));
    const std::string piece = chunk(std::string(1024, 'x'));
    std::string answer;
    std::size_t sent = 0;
    // Ends at the first bytes of an answer, or when a send fails because the server has closed.
    // The 256 MiB bound ends the test if the server reads on without refusing. The zero chunk is
    // not sent, so the body has no end.
    while (answer.empty() && sent < 256 * 1024 * 1024 && endless.send(piece)) {
        sent += 1024;
        answer = endless.received_now();
    }
    // The loop may have caught just the first part of the answer.
    answer += endless.read_until_closed();
    // The bound lies far above the 64-byte cap because pieces go on filling the socket buffers
    // until the refusal arrives. The count covers the chunks' data, not their framing.
    EXPECT_LT(sent, 16U * 1024 * 1024);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
    EXPECT_TRUE(answer.ends_with("\r\n\r\nRequest body is too large")) << answer.substr(0, 400);

    // OPTIONS bodies are read whole by the library, so a chunked one is not taken at all.
    RawConnection options(running.port);
    // The closing zero chunk is left out, so the answer must come without waiting for the body's
    // end.
    ASSERT_TRUE(options.send("OPTIONS /echo HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             chunk("x")));
    EXPECT_TRUE(options.read_until_closed().starts_with("HTTP/1.1 411")) << "OPTIONS";
}

TEST(HttpServer, HeadsTrickledByManyClientsHoldNoWorkerAndEndAtTheDeadline) {
    Router router;
    router.route("GET", "/healthz", [](Request&) { return Response::text(200, "ok"); });
    // Eight unfinished heads meet two workers, so a worker held by each connection would leave
    // none for the probe.
    const RunningServer running(std::move(router).into_handler(), {}, ServerLimits{.workers = 2, .head_deadline = 600ms});
    std::vector<std::unique_ptr<RawConnection>> tricklers;
    for (int i = 0; i < 8; ++i) {
        tricklers.push_back(std::make_unique<RawConnection>(running.port));
        // Without the blank line the head stays unfinished.
        ASSERT_TRUE(tricklers.back()->send("GET /healthz HTTP/1.1\r\nHost: localhost\r\n"));
    }
    // Had each trickler a worker, the probe would wait for the read time-out of 5 s.
    RawConnection probe(running.port, "127.0.0.1", 2s);
    ASSERT_TRUE(probe.send("GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    EXPECT_TRUE(probe.read_answer().ends_with("\r\n\r\nok"));

    for (const auto& trickler : tricklers) {
        // One more line must not win the head more time. The result goes unchecked because the
        // deadline may already have closed this connection.
        trickler->send("X-More: 1\r\n");
        const std::string answer = trickler->read_until_closed();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 Request Timeout")) << answer;
        EXPECT_TRUE(answer.ends_with("\r\n\r\nRequest Timeout: the request head took too long to arrive")) << answer;
    }
    // A connection that sends nothing is closed without an answer once the keep-alive time passes.
    RawConnection silent(running.port);
    EXPECT_EQ(silent.read_until_closed(), "");
}

// Bodies trickled by one address take no worker, and each ends at the body's deadline however
// steadily its bytes come.
TEST(HttpServer, BodiesTrickledFromOneAddressLeaveWorkersForOthersAndEndAtTheDeadline) {
    Router router;
    router.route("GET", "/healthz", [](Request&) { return Response::text(200, "ok"); });
    router.route("POST", "/echo", [](Request& request) { return Response::text(200, request.body); });
    // The body's deadline has a fixed part and a part that grows with size; both are short here so
    // that 64 connections end quickly.
    const RunningServer running(std::move(router).into_handler(), {},
                                ServerLimits{.body_deadline = 400ms, .body_deadline_per_64k = 100ms});
    std::vector<std::unique_ptr<RawConnection>> tricklers;
    for (int i = 0; i < 64; ++i) {
        tricklers.push_back(std::make_unique<RawConnection>(running.port));
        // The head is complete and promises 100,000 bytes, but one is sent. What ends this
        // connection is therefore the body's deadline, not the head's.
        tricklers.back()->send("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\nx");
    }
    RawConnection probe(running.port, "127.0.0.1", 1s);
    ASSERT_TRUE(probe.send("GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    EXPECT_TRUE(probe.read_answer().ends_with("\r\n\r\nok"));

    for (const auto& trickler : tricklers) {
        // A second byte must not extend the deadline; the send may fail if the connection has
        // already ended.
        trickler->send("y");
        const std::string answer = trickler->read_until_closed();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 Request Timeout")) << answer;
        EXPECT_TRUE(answer.ends_with("\r\n\r\nRequest Timeout: the request body took too long to arrive")) << answer;
    }
}

// Every local client shares 127.0.0.1: however many connections one of them holds open, the
// others' requests are served, and so are the held ones once they end their heads.
TEST(HttpServer, ConnectionsHeldOpenByOneAddressLockNoOtherClientOut) {
    Router router;
    router.route("GET", "/healthz", [](Request&) { return Response::text(200, "ok"); });
    const RunningServer running(std::move(router).into_handler(), {}, ServerLimits{.workers = 2});
    // Lacks the blank line, so the held connections stay open while the other client ends the same
    // head at once.
    const std::string start = "GET /healthz HTTP/1.1\r\nHost: localhost\r\n";
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 40; ++i) {
        held.push_back(std::make_unique<RawConnection>(running.port));
        ASSERT_TRUE(held.back()->send(start));
    }
    RawConnection other(running.port, "127.0.0.1", 1s);
    ASSERT_TRUE(other.send(start + "\r\n"));
    EXPECT_TRUE(other.read_answer().ends_with("\r\n\r\nok")) << "another client of the address";

    for (const auto& connection : held) {
        // Asking for the close lets read_until_closed return once the answer is in, without
        // waiting for the keep-alive time.
        ASSERT_TRUE(connection->send("Connection: close\r\n\r\n"));
        EXPECT_TRUE(connection->read_until_closed().ends_with("\r\n\r\nok"));
    }
}

TEST(HttpServer, ASecondServerCannotShareTheBoundPort) {
    const RunningServer first([](Request&) { return Response::empty(200); });
    // Nothing serves from this object; the bind alone must fail. On Linux two sockets that both
    // set SO_REUSEPORT could share the port, and this test would then report it.
    HttpServer second([](Request&) { return Response::empty(200); });
    try {
        second.bind("127.0.0.1", first.port);
        ADD_FAILURE() << "the second server bound the same port";
    } catch (const ApiError& error) {
        EXPECT_EQ(error.kind(), ApiError::Kind::Bind);
        EXPECT_STREQ(error.what(), "Address already in use");
    }
}

// The latches fix the order: the request enters its handler, the signal fires, the drain pause
// begins, readiness is checked, and then the pause and the handler are let go. No step depends on
// a sleep.
TEST(HttpServer, ShutdownDrainsThenLetsTheRequestInProgressFinish) {
    // The handlers and the pause hold these by reference, so they are declared before the server
    // and outlive its thread.
    std::latch entered(1);
    std::latch release(1);
    std::latch draining(1);
    std::latch checked(1);
    // The router must exist before the server that owns the HealthState, so the route reads this
    // pointer when it is called; it is set before the first request goes out.
    HealthState* health = nullptr;
    Router router;
    router.route("GET", "/block", [&](Request&) {
        entered.count_down();
        release.wait();
        return Response::text(200, "finished");
    });
    router.route("GET", "/readyz", [&](Request&) { return readiness_response(*health); });
    // Replaces the pause by a wait that the test controls, which keeps the server draining until
    // the readiness answer has been read.
    ServeOptions options{.drain_pause = [&] {
        draining.count_down();
        checked.wait();
    }};
    RunningServer running(std::move(router).into_handler(), options);
    health = &running.health;

    int blocked_status = 0;
    std::string blocked_body;
    std::thread in_flight([&] {
        const auto blocked = running.client().Get("/block");
        if (!blocked) {
            // The error text goes where the body would, so that the last expectation shows why the
            // request failed.
            blocked_body = httplib::to_string(blocked.error());
            return;
        }
        blocked_status = blocked->status;
        blocked_body = blocked->body;
    });
    // Firing earlier could stop the server before the request came in, and nothing would then be
    // in progress.
    entered.wait();
    running.signal.fire();
    draining.wait();
    // A new connection must still be answered during the drain, with a 503 that tells callers the
    // server is going away.
    const auto ready = running.client().Get("/readyz");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 503);
    EXPECT_EQ(ready->body, R"({"checks":{"error_code":"E021"},"status":"not_ready"})");
    checked.count_down();
    release.count_down();
    in_flight.join();

    // Both variables are written on the other thread and read after its join, so they need no
    // lock.
    EXPECT_EQ(blocked_status, 200);
    EXPECT_EQ(blocked_body, "finished");
}

}  // namespace
}  // namespace plumewise::framework::api
