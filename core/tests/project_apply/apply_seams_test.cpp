// An apply that fails part-way, at the points a test can reach through its seams, leaves the
// project exactly as it found it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "apply_fixture.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::project_apply {
namespace {

class ApplySeamsTest : public test::ApplyFixture {
protected:
    void SetUp() override {
        ApplyFixture::SetUp();
        lock::ProjectLock lock = lock::ProjectLock::create();
        lock.skills.push_back(installed("old"));
        lock.covered_roots = {"old"};
        save_lock(lock);
    }

    /// Three new skills and the old one replaced, with a manifest entry for each new root.
    ProjectSkillPlan three_placements() const {
        ProjectSkillPlan plan;
        for (const std::string id : {"a", "b", "c"}) {
            plan.items.push_back(selected(id));
            plan.covered_roots.push_back(id);
            plan.manifest_updates.push_back({.origin = test::kZipOrigin, .skill_id = id, .groups = {}});
        }
        return plan;
    }

    std::map<std::string, std::string> project_tree() const { return testing::tree_snapshot(root()); }
};

TEST_F(ApplySeamsTest, AFailureAtAnyInjectedPointRestoresFoldersManifestAndLock) {
    struct Case {
        const char* name;
        ApplySeams seams;
    };
    const std::vector<Case> cases = {
        {"second of three placements",
         {.before_placement = [](std::size_t n) {
             if (n == 2) throw std::runtime_error("injected placement failure");
         }}},
        // The later items may still be staging: the undo waits for them and their staging folders go.
        {"first of three placements",
         {.before_placement = [](std::size_t n) {
             if (n == 1) throw std::runtime_error("injected placement failure");
         }}},
        {"lock save", {.before_lock_save = [] { throw std::runtime_error("injected placement failure"); }}},
    };
    for (const Case& fault : cases) {
        SCOPED_TRACE(fault.name);
        const auto before = project_tree();
        EXPECT_EQ(core::test::error_text([&] {
                      apply_project_plan(three_placements(), service(), root(), nullptr, fault.seams);
                  }),
                  "injected placement failure");
        EXPECT_EQ(project_tree(), before);
        EXPECT_FALSE(registered("a").has_value());
        EXPECT_TRUE(registered("old").has_value());
    }
}

TEST_F(ApplySeamsTest, AStagingFailureCountsAtItsItemsTurnAfterTheEarlierOnesArePlaced) {
    ProjectSkillPlan plan = three_placements();
    // "b" can no longer be staged: its fetched folder lost its SKILL.md.
    fs::remove(plan.items[1].installed.fetched.skill_dir / "SKILL.md");
    std::vector<std::size_t> turns;
    const ApplySeams seams{.before_placement = [&](std::size_t n) { turns.push_back(n); }};
    const auto before = project_tree();
    EXPECT_NE(core::test::error_text([&] { apply_project_plan(std::move(plan), service(), root(), nullptr, seams); }), "");
    EXPECT_EQ(turns, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(project_tree(), before);
    EXPECT_FALSE(registered("a").has_value());
    EXPECT_TRUE(registered("old").has_value());
}

// A run its caller gives up stops at the apply's next step, here also after the last one and
// before the change is kept, and ends as a failure: everything put back, the lease let go.
TEST_F(ApplySeamsTest, ACancelledRunStopsAtTheNextStepAndPutsEverythingBack) {
    struct Case {
        const char* name;
        std::function<ApplySeams(foundation::process::RunCancellation&)> seams;
    };
    const std::vector<Case> cases = {
        {"during the first of three placements",
         [](foundation::process::RunCancellation& run) {
             return ApplySeams{.before_placement = [&run](std::size_t n) {
                 if (n == 1) run.cancel();
             }};
         }},
        {"while the lock is saved",
         [](foundation::process::RunCancellation& run) {
             return ApplySeams{.before_lock_save = [&run] { run.cancel(); }};
         }},
    };
    for (const Case& cancelled : cases) {
        SCOPED_TRACE(cancelled.name);
        const auto before = project_tree();
        {
            const auto run = std::make_shared<foundation::process::RunCancellation>();
            const foundation::process::RunCancellationScope scope(run);
            EXPECT_THROW(apply_project_plan(three_placements(), service(), root(), nullptr, cancelled.seams(*run)),
                         foundation::process::RunCancelled);
        }
        EXPECT_EQ(project_tree(), before);
        EXPECT_FALSE(registered("a").has_value());
        EXPECT_TRUE(registered("old").has_value());
    }
    apply_project_plan(three_placements(), service(), root(), nullptr, {});
    EXPECT_TRUE(registered("a").has_value());
}

}  // namespace
}  // namespace plumewise::core::project_apply
