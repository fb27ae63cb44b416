// The registry and skill-versions handlers over a project whose marketplace sources are loopback
// hosts, one of which never answers: its fetch ends by the sources layer's time limit, so the
// request still gets its answer.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "plumewise/server/handlers/registry_source_routes.hpp"
#include "plumewise/server/handlers/skill_versions_route.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "../served_service.hpp"

namespace plumewise::server::handlers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One array-of-tables entry, so several can be joined in a manifest. Name and address are put in
// unescaped and must hold no quotes or backslashes.
std::string zip_repository(const std::string& name, const std::string& url, int priority) {
    return "[[tool.plumewise.repositories]]\nname = \"" + name + "\"\ntype = \"zip-url\"\nzip_url = \"" + url +
           "\"\npriority = " + std::to_string(priority) + "\n";
}

TEST(RegistrySourceRoutes, AStalledSourceEndsByItsTimeLimitAndTheAnswerStillComes) {
    // Declared before the host, so they outlive the server whose handler holds references to them.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    testing::TestHttpServer host;
    host.routes().Get(R"(/slow/.*)", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock hold(mutex);
        // Holds the request open until the test releases it. The 20 seconds are a bound for a test
        // that returns early at the ASSERT below and never sets the flag.
        changed.wait_for(hold, 20s, [&] { return released; });
        response.status = 503;
    });
    host.routes().Get("/good/.claude-plugin/marketplace.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"name":"g","plugins":[{"name":"p","skills":["./a"]}]})",
                             "application/json");
    });
    host.start();

    testing::ScratchDir scratch;
    scratch.write("project/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n" +
                                                    zip_repository("good", host.url("/good"), 1) +
                                                    zip_repository("slow", host.url("/slow"), 2));
    const startup::ServerState state = served_project_state(scratch.path() / "project", scratch.path() / "cache");
    // Far shorter than the 20 second hold, so it is the fetch that gives up and not the host that
    // answers.
    const core::sources::ListingFetchOptions quick{.connect_timeout = 300ms, .total_timeout = 300ms};

    // The stalled source is still counted in totalSources but left out of sources, and the good
    // one is listed as usual.
    const nlohmann::ordered_json listed = registry_skills_http(state, quick);
    EXPECT_EQ(listed["totalSources"], 2);
    EXPECT_EQ(listed["totalSkills"], 1);
    // An ASSERT, because the lines below index into the first source.
    ASSERT_EQ(listed["sources"].size(), 1u) << listed;
    EXPECT_EQ(listed["sources"][0]["sourceName"], "good");
    EXPECT_EQ(listed["sources"][0]["skills"][0]["id"], "a");

    // Asked for by name, the stalled source has no other to fall back on, so the same timeout
    // becomes a 500.
    const auto [status, message] = refusal_of([&] { source_skills_http(state, "slow", quick); });
    EXPECT_EQ(status, 500);
    EXPECT_TRUE(message.starts_with("Failed to load marketplace: Network error: ")) << message;

    // One source that cannot be listed empties the versions of every skill.
    EXPECT_EQ(skill_versions_http(state, "a", quick),
              (nlohmann::ordered_json{{"id", "a"}, {"versions", nlohmann::ordered_json::array()}}));
    {
        // The flag is set under the mutex so that the handler cannot miss the wake-up between
        // testing it and going to sleep. The release lets the held request end now instead of
        // after the rest of its 20 seconds.
        const std::lock_guard hold(mutex);
        released = true;
    }
    changed.notify_all();
}

}  // namespace
}  // namespace plumewise::server::handlers
