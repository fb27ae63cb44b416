// Pinning an install to skills.lock: the lock's facts win over the manifest's, and a selected
// skill the lock lacks stops the plan before anything is resolved.

#include "plumewise/core/project_apply/install_lock_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "apply_fixture.hpp"

namespace plumewise::core::project_apply {
namespace {

namespace fs = std::filesystem;

class InstallPlanTest : public test::LocalSkillProject {
protected:
    InstallPlanTest() { add_a(); }

    std::vector<resolution::ProjectDependency> declared() const {
        const auto manifest = manifest::load_project_manifest(scratch_.path() / "skill-project.toml");
        return resolution::load_project_dependencies(manifest, scratch_.path());
    }
    // Returns a fresh copy read from disk; the tests change that copy and leave skills.lock as it
    // is.
    lock::ProjectLock lock() const { return lock::ProjectLock::load(scratch_.path() / "skills.lock"); }
};

TEST_F(InstallPlanTest, EverySelectedSkillIsResolvedFromItsLockRecord) {
    lock::ProjectLock locked = lock();
    ASSERT_EQ(locked.skills.size(), 1u);
    // This group is set only on the in-memory copy, which is not saved, so finding it in the
    // outcome shows that the groups come from the lock passed in.
    locked.skills[0].groups = {"from-lock"};

    const auto outcome = build_install_plan(declared(), scratch_.path(), *service_, locked, 5, true);

    EXPECT_EQ(outcome.root_ids, std::vector<std::string>{"a"});
    ASSERT_EQ(outcome.selected.size(), 1u);
    EXPECT_EQ(outcome.selected[0].groups, std::vector<std::string>{"from-lock"});
    EXPECT_EQ(outcome.selected[0].installed.fetched.resolved.checksum, locked.skills[0].resolved.checksum);
}

TEST_F(InstallPlanTest, ContentThatNoLongerMatchesTheLockIsRefused) {
    // The name stays the same and only the description changes, so the file still reads as skill
    // a, but its content no longer matches what was recorded.
    scratch_.write("src/a/SKILL.md", "---\nname: a\ndescription: Edited since it was locked\n---\n");
    try {
        build_install_plan(declared(), scratch_.path(), *service_, lock(), 5, true);
        FAIL() << "installed content the lock does not record";
    } catch (const ServiceError& error) {
        // A missing lock record is reported as a Config error, as the next test shows; ruling that
        // kind out keeps the two refusals apart.
        EXPECT_NE(error.kind(), ServiceError::Kind::Config) << error.what();
    }
}

TEST_F(InstallPlanTest, ASelectedSkillTheLockLacksStopsThePlan) {
    lock::ProjectLock locked = lock();
    // The manifest still declares a and its source is unchanged, so the missing record is the one
    // thing left to stop the plan.
    locked.skills.clear();
    try {
        build_install_plan(declared(), scratch_.path(), *service_, locked, 5, true);
        FAIL() << "planned without a lock record";
    } catch (const ServiceError& error) {
        EXPECT_EQ(std::string(error.what()), "Configuration error: skills.lock is missing a");
    }
}

}  // namespace
}  // namespace plumewise::core::project_apply
