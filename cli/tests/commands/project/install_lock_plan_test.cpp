// Pinning an install to skills.lock: the lock's facts win over the manifest's, and a selected
// skill the lock lacks stops the plan before anything is resolved.

#include "commands/project/install_lock_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../../project_scratch.hpp"
#include "commands/skill/add_project.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::cli::project {
namespace {

using namespace skill;

namespace fs = std::filesystem;

// Starts each case from a project in which skill "a" has really been added from a local folder, so
// the manifest and skills.lock agree until the case changes one side.
class InstallPlanTest : public ::testing::Test {
protected:
    InstallPlanTest() {
        scratch_.write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n");
        scratch_.write("src/a/SKILL.md", "---\nname: a\ndescription: Does a\n---\n");
        // The service stores skills in the project's own folder but has a cache folder of its own.
        // It sits in an optional because its config needs paths from the scratch project, and it
        // is declared last so that it is destroyed before the folders it uses.
        core::service::ServiceConfig config;
        config.storage_path = scratch_.root() / "skills";
        config.hot_reload_enabled = false;
        config.cache_dir = cache_.path();
        service_.emplace(core::service::PlumewiseService::create(config));
        plan_project_add(AddPlanInput{.origins = {core::LocalOrigin{scratch_.root() / "src/a", false}}, .force = true},
                         *service_);
    }

    // Reads the manifest from disk on each call, so it includes the dependency that the add wrote
    // there.
    std::vector<core::project_apply::ProjectDependency> declared() const {
        const auto manifest = core::manifest::load_project_manifest(scratch_.root() / "skill-project.toml");
        return core::project_apply::load_project_dependencies(manifest, scratch_.root());
    }
    core::lock::ProjectLock lock() const { return core::lock::ProjectLock::load(scratch_.root() / "skills.lock"); }

    plumewise::testing::ScratchDir cache_;
    testing::ProjectScratch scratch_;
    std::optional<core::service::PlumewiseService> service_;
};

TEST_F(InstallPlanTest, EverySelectedSkillIsResolvedFromItsLockRecord) {
    core::lock::ProjectLock locked = lock();
    ASSERT_EQ(locked.skills.size(), 1u);
    // This changes the copy in memory and not skills.lock. The manifest knows no group
    // "from-lock", so finding it in the plan proves that the groups were taken from the lock
    // passed in.
    locked.skills[0].groups = {"from-lock"};

    const auto outcome = build_install_plan(declared(), scratch_.root(), *service_, locked, 5, true);

    EXPECT_EQ(outcome.root_ids, std::vector<std::string>{"a"});
    ASSERT_EQ(outcome.selected.size(), 1u);
    EXPECT_EQ(outcome.selected[0].groups, std::vector<std::string>{"from-lock"});
    EXPECT_EQ(outcome.selected[0].installed.fetched.resolved.checksum, locked.skills[0].resolved.checksum);
}

TEST_F(InstallPlanTest, ContentThatNoLongerMatchesTheLockIsRefused) {
    // The source is edited after the add, so its content no longer has the checksum in the lock.
    // The plan must fail rather than install the new text.
    scratch_.write("src/a/SKILL.md", "---\nname: a\ndescription: Edited since it was locked\n---\n");
    try {
        build_install_plan(declared(), scratch_.root(), *service_, lock(), 5, true);
        FAIL() << "installed content the lock does not record";
    } catch (const CliError& error) {
        EXPECT_EQ(error.kind(), CliError::Kind::Service) << error.what();
    }
}

TEST_F(InstallPlanTest, ASelectedSkillTheLockLacksStopsThePlan) {
    core::lock::ProjectLock locked = lock();
    // The manifest still declares "a", so the skill is selected but has no record to pin it to.
    // The error must name it.
    locked.skills.clear();
    try {
        build_install_plan(declared(), scratch_.root(), *service_, locked, 5, true);
        FAIL() << "planned without a lock record";
    } catch (const CliError& error) {
        EXPECT_EQ(std::string(error.what()), "Configuration error: skills.lock is missing a");
    }
}

}  // namespace
}  // namespace plumewise::cli::project
