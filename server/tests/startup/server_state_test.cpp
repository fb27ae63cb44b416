#include "plumewise/server/startup/server_state.hpp"

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::server::startup {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<core::service::PlumewiseService> service_over(const fs::path& skills, std::optional<fs::path> project_root) {
    core::service::ServiceConfig config;
    config.storage_path = skills;
    config.watch_paths = {skills};
    config.hot_reload_enabled = false;
    config.cache_dir = skills.parent_path() / "cache";
    core::service::PlumewiseService service = core::service::PlumewiseService::create(config);
    if (project_root) service = std::move(service).with_project_root(*project_root);
    return std::make_shared<core::service::PlumewiseService>(std::move(service));
}

TEST(ServerState, ServesTheProjectFoundFromTheRootElseTheGlobalScope) {
    const testing::ScratchDir scratch;
    scratch.write("project/skill-project.toml", "[tool.plumewise]\nskills_directory = \"agent-skills\"\n");
    fs::create_directories(scratch.path() / "project/agent-skills");
    const fs::path canonical = fs::canonical(scratch.path());

    const ServerState global = build_server_state(service_over(scratch.path() / "global-skills", std::nullopt), false);
    EXPECT_EQ(global.scope, ServedScope::Global);
    EXPECT_EQ(global.project_file, "skill-project.toml");
    EXPECT_EQ(global.project_root, ".");
    EXPECT_EQ(global.skills_dir, canonical / "global-skills");
    EXPECT_FALSE(global.writable);

    // A root whose manifest cannot be found is served as the global scope too.
    const ServerState lost = build_server_state(service_over(scratch.path() / "global-skills", scratch.path() / "x"), true);
    EXPECT_EQ(lost.scope, ServedScope::Global);

    const ServerState project =
        build_server_state(service_over(scratch.path() / "global-skills", scratch.path() / "project/./"), true);
    EXPECT_EQ(project.scope, ServedScope::Project);
    EXPECT_EQ(project.project_file, canonical / "project/skill-project.toml");
    EXPECT_EQ(project.project_root, canonical / "project");
    EXPECT_EQ(project.skills_dir, canonical / "project/agent-skills");
    EXPECT_TRUE(project.writable);
    EXPECT_NE(project.service, nullptr);
}

}  // namespace
}  // namespace plumewise::server::startup
