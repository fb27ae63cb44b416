#include "plumewise/framework/api/http_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "plumewise/framework/api/router.hpp"

namespace plumewise::framework::api {
namespace {

/// A shutdown that the test fires.
class TestSignal : public ShutdownSignal {
public:
    void wait() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
    }
    void cancel() override { fire(); }
    void fire() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

/// A server on a free loopback port, serving until the object goes away.
struct RunningServer {
    explicit RunningServer(Handler handler, ServeOptions options = {}, ServerLimits limits = {})
        : health("1.0"), server(std::move(handler), limits), port(server.bind("127.0.0.1", 0)),
          thread([this, options] { serve(server, health, signal, options); }) {}
    ~RunningServer() {
        signal.fire();
        thread.join();
    }
    httplib::Client client() const {
        httplib::Client client("127.0.0.1", port);
        client.set_decompress(false);
        return client;
    }

    HealthState health;
    HttpServer server;
    int port;
    TestSignal signal;
    std::thread thread;
};

TEST(HttpServer, HandsEveryMethodTheRawTargetAndSendsBodiesAsMade) {
    Router router;
    router.route("GET", "/skills/{id}", [](Request& request) {
        return Response::json(200, R"({"id":")" + request.param("id") + R"(","padding":"more than thirty-two bytes"})");
    });
    router.route("PUT", "/skills/{id}", [](Request& request) { return Response::text(200, "put " + request.body); });
    const RunningServer running(std::move(router).into_handler(), {}, ServerLimits{.max_body = 64});
    httplib::Client client = running.client();

    const auto get = client.Get("/skills/team%2Fdemo", {{"Accept-Encoding", "gzip, br"}});
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body, R"({"id":"team/demo","padding":"more than thirty-two bytes"})");
    EXPECT_FALSE(get->has_header("Content-Encoding"));
    EXPECT_EQ(get->get_header_value("Content-Type"), "application/json");

    const auto put = client.Put("/skills/x", "body", "text/plain");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->body, "put body");
    const auto patch = client.Patch("/skills/x", "", "text/plain");
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->status, 405);
    const auto missing = client.Delete("/nope");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "");

    const auto large = client.Put("/skills/x", std::string(65, 'a'), "application/json");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 413);
    EXPECT_EQ(large->body, "Request body is too large");
}

TEST(HttpServer, ASecondServerCannotShareTheBoundPort) {
    const RunningServer first([](Request&) { return Response::empty(200); });
    HttpServer second([](Request&) { return Response::empty(200); });
    try {
        second.bind("127.0.0.1", first.port);
        ADD_FAILURE() << "the second server bound the same port";
    } catch (const BindError& error) {
        EXPECT_STREQ(error.what(), "Address already in use");
    }
}

TEST(HttpServer, ShutdownDrainsThenLetsTheRequestInProgressFinish) {
    std::latch entered(1);
    std::latch release(1);
    std::latch draining(1);
    std::latch checked(1);
    HealthState* health = nullptr;
    Router router;
    router.route("GET", "/block", [&](Request&) {
        entered.count_down();
        release.wait();
        return Response::text(200, "finished");
    });
    router.route("GET", "/readyz", [&](Request&) { return readiness_response(*health); });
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
            blocked_body = httplib::to_string(blocked.error());
            return;
        }
        blocked_status = blocked->status;
        blocked_body = blocked->body;
    });
    entered.wait();
    running.signal.fire();
    draining.wait();
    const auto ready = running.client().Get("/readyz");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 503);
    EXPECT_EQ(ready->body, R"({"checks":{"error_code":"E021"},"status":"not_ready"})");
    checked.count_down();
    release.count_down();
    in_flight.join();

    EXPECT_EQ(blocked_status, 200);
    EXPECT_EQ(blocked_body, "finished");
}

}  // namespace
}  // namespace plumewise::framework::api
