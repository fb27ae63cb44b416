// Search and resolve served on a loopback port against an embeddings endpoint that never
// answers: the provider's own time limit (made short here) frees the request, search then
// answers 503 and resolve falls back to the registered skills.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "plumewise/server/routing/served_api.hpp"
#include "plumewise/framework/api/http_server.hpp"
#include "plumewise/testing/fake_embeddings.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::server::routing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Short enough to keep the test quick, and far below both the ten seconds that the test allows and
// the thirty that its client waits.
constexpr auto kLimit = 300ms;

// Runs the whole server on a thread of its own, with one skill on disk and a fake embeddings
// endpoint in place of the real one. The requests go through a real socket, so the time limits act
// as they would in use.
class StalledEmbeddings : public ::testing::Test {
protected:
    StalledEmbeddings() {
        // The only skill, and so the only result that the fallback can return.
        dir_.write("skills/alpha/SKILL.md", "---\nname: alpha\ndescription: First\n---\nBody\n");
        core::service::ServiceConfig config;
        config.storage_path = dir_.path() / "skills";
        config.hot_reload_enabled = false;
        config.cache_dir = dir_.path() / "cache";
        config.embedding = core::service::EmbeddingSettings{fake_.base_url(), "test-model", std::nullopt};
        auto service = std::make_shared<core::service::PlumewiseService>(core::service::PlumewiseService::create(config));
        // Collects the warnings of the start, which the test does not look at.
        std::ostringstream warnings;
        service->initialize(warnings);
        auto state = std::make_shared<startup::ServerState>(startup::build_server_state(service, false));
        // Both limits are set before the API is built and before the first request can arrive.
        state->embedding_client.connect_timeout = kLimit;
        state->embedding_client.total_timeout = kLimit;
        api_ = build_served_api(state, {}, "1.0.0");
        // Port 0 lets the system pick a free one. Binding happens here and not on the thread, so
        // the port is known before a test sends anything.
        port_ = server_.bind("127.0.0.1", 0);
        thread_ = std::thread([this] { server_.listen(); });
    }
    ~StalledEmbeddings() override {
        // The order matters: listen() returns only after the stop, so joining first would wait
        // forever. A thread still joinable when its member is destroyed would end the process.
        server_.stop();
        thread_.join();
    }

    httplib::Result post(const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", port_);
        // Longer than the server's own limit, so that the client is not the one to give up first.
        client.set_read_timeout(30s);
        return client.Post(("/api/v1" + path).c_str(), body, "application/json");
    }

    testing::FakeEmbeddings fake_{testing::EmbeddingMode::Exact, {"alpha"}};
    testing::ScratchDir dir_;
    // Members are initialised before the constructor body runs, so the key is already in the
    // environment when the service and the state are built.
    const testing::ScopedEnv key_{"OPENAI_API_KEY", "sk-stalled"};
    framework::api::BuiltApi api_;
    // The lambda reads api_ on each request, which is why the server can be made before the
    // constructor body fills api_. No request comes in before the thread starts listening.
    framework::api::HttpServer server_{[this](framework::api::Request& request) { return api_.handler(request); }};
    int port_ = 0;
    std::thread thread_;
};

TEST_F(StalledEmbeddings, SearchGivesUpWithinTheLimitAndResolveFallsBack) {
    // A text which, when it occurs in the input, makes the fake endpoint hold the request without
    // answering.
    const std::string stall = testing::failure_marker(testing::EmbeddingFailure::Stall);
    const auto started = std::chrono::steady_clock::now();
    const httplib::Result searched = post("/search", nlohmann::json{{"query", "alpha " + stall}}.dump());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(searched) << httplib::to_string(searched.error());
    EXPECT_EQ(searched->status, 503);
    const nlohmann::json error = nlohmann::json::parse(searched->body)["error"];
    EXPECT_EQ(error["code"], "SERVICE_UNAVAILABLE");
    EXPECT_TRUE(error["message"].get<std::string>().starts_with("Failed to generate query embedding: OpenAI API request "
                                                                "failed: "))
        << error;
    // The error repeats what the provider reported, so this makes sure that the API key is not
    // part of it.
    EXPECT_EQ(searched->body.find("sk-stalled"), std::string::npos);
    // A wide margin over the 300 ms limit, so that a slow machine does not fail the test.
    EXPECT_LT(took, 10s) << "the limit, not the endpoint, ended the request";

    const httplib::Result resolved =
        post("/resolve", nlohmann::json{{"prompt", stall}, {"limit", 5}, {"scope", "local"}}.dump());
    ASSERT_TRUE(resolved) << httplib::to_string(resolved.error());
    EXPECT_EQ(resolved->status, 200) << resolved->body;
    const nlohmann::json results = nlohmann::json::parse(resolved->body)["data"]["results"];
    ASSERT_EQ(results.size(), 1u) << resolved->body;
    // The prompt does not mention alpha, so the result comes from the list of registered skills
    // and not from a match on the name.
    EXPECT_EQ(results[0]["skill_id"], "alpha");
    EXPECT_EQ(results[0]["score"], 1.0);
    // One call for each request: the search does not retry after its time limit, and resolve did
    // try the endpoint before falling back.
    EXPECT_EQ(fake_.calls(), 2u);
}

}  // namespace
}  // namespace plumewise::server::routing
