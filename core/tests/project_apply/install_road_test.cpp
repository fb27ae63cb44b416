// The whole road of an install inside core: roots resolved with their dependencies, then the
// outcome applied to a project, with nothing scripted in between.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apply_fixture.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/resolution/resolution_runs.hpp"

namespace plumewise::core::project_apply {
namespace {

namespace fs = std::filesystem;
using placement::DependencyRequest;
using resolution::ResolutionOutcome;
using resolution::ResolutionRoot;

class InstallRoadTest : public test::ApplyFixture {
protected:
    void SetUp() override {
        // This override replaces the base set-up, so it has to call it; otherwise the fixture's
        // own preparation would not run.
        ApplyFixture::SetUp();
        write("src/a/SKILL.md", test::skill_md("a"));
        // The path counts from the folder of a, not from the project root: src/a followed by ../b
        // gives src/b.
        write("src/a/skill-project.toml", "[dependencies]\nb = { origin = { type = \"local\", path = \"../b\" } }\n");
        write("src/b/SKILL.md", test::skill_md("b"));
    }

    // Only a is passed as a root; b is reached through the manifest in a's folder.
    std::vector<ResolutionRoot> root_a() const {
        return {ResolutionRoot{model::LocalOrigin{root() / "src/a", false}, {}, "a", std::nullopt}};
    }
    ResolutionOutcome resolve(std::uint32_t depth_limit) {
        return resolution::run_resolution(root_a(), service(), {}, depth_limit, false);
    }

    // Keeps the order of selection, so comparing the result also checks that a comes before b.
    static std::vector<std::string> ids(const ResolutionOutcome& outcome) {
        std::vector<std::string> selected;
        for (const auto& skill : outcome.selected) selected.push_back(skill.skill_id());
        return selected;
    }
};

TEST_F(InstallRoadTest, ALocalSkillAndItsRelativeDependencyAreBothPlacedAndRecorded) {
    ResolutionOutcome outcome = resolve(10);
    // Fatal on a mismatch, because the lines below index the second skill.
    ASSERT_EQ(ids(outcome), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(outcome.selected[1].origin, model::Origin(model::LocalOrigin{root() / "src/b", false}));

    ProjectSkillPlan plan;
    plan.covered_roots = outcome.root_ids;
    plan.manifest_updates = {DependencyRequest{outcome.selected[0].origin, "a", {}}};
    // The skills are moved out last, since the manifest update above still reads the origin of the
    // first one.
    plan.items = std::move(outcome.selected);
    const ProjectApplyResult result = apply(std::move(plan));

    EXPECT_EQ(result.placed, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(fs::is_regular_file(skills() / "a/SKILL.md"));
    EXPECT_TRUE(fs::is_regular_file(skills() / "b/SKILL.md"));
    EXPECT_TRUE(registered("a").has_value());
    EXPECT_TRUE(registered("b").has_value());

    const lock::ProjectLock lock = lock::ProjectLock::load(lock_path());
    EXPECT_EQ(lock.covered_roots, (std::vector<std::string>{"a"}));
    ASSERT_EQ(lock.skills.size(), 2u);
    EXPECT_EQ(lock.skills[0].id, "a");
    EXPECT_EQ(lock.skills[0].dependencies, (std::vector<std::string>{"b"}));
    EXPECT_EQ(lock.skills[1].id, "b");
    // a is the root at depth 0 and b lies one step below it, so b gets depth 1, with a as both its
    // requirer and its parent.
    EXPECT_EQ(lock.skills[1].depth, 1u);
    EXPECT_EQ(lock.skills[1].required_by, (std::vector<std::string>{"a"}));
    EXPECT_EQ(lock.skills[1].parent_skill, std::optional<std::string>("a"));
    // The outcome held root() / "src/b", but the lock records the path relative to the project
    // root.
    EXPECT_EQ(lock.skills[1].origin, model::Origin(model::LocalOrigin{"src/b", false}));

    const auto manifest = manifest::load_project_manifest(root() / "skill-project.toml");
    ASSERT_TRUE(manifest.dependencies.has_value());
    EXPECT_EQ(manifest.dependencies->entries.count("a"), 1u);
}

TEST_F(InstallRoadTest, TheSameProjectResolvesTheSameWayEveryTime) {
    const ResolutionOutcome first = resolve(10);
    const ResolutionOutcome second = resolve(10);
    EXPECT_EQ(ids(first), ids(second));
    // Compares the resolved facts of b, the skill found through a's manifest, so the indirect step
    // is covered too and not just the ids.
    EXPECT_EQ(first.selected[1].resolved(), second.selected[1].resolved());
}

TEST_F(InstallRoadTest, ADepthLimitOfOneLeavesTheDependencyUnresolved) {
    // The root uses up a limit of 1, so b, one level down, is out of reach. The run fails and
    // names the path instead of returning a without its dependency; with the limit of 10 used
    // above, both fit.
    EXPECT_EQ(core::test::service_error_text([&] { resolve(1); }),
              "Validation error: dependency depth limit 1 leaves required dependency unresolved: a -> b");
}

}  // namespace
}  // namespace plumewise::core::project_apply
