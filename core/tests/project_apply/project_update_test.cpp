// A project update as one core call: what it refuses before the service is needed, what a
// preview leaves alone, and that the plan is told before it is applied.

#include "plumewise/core/project_apply/project_update.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "apply_fixture.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::project_apply {
namespace {

namespace fs = std::filesystem;

// Wraps the update call so that a test can see both its result or refusal and whether the service
// was needed at all.
class UpdateEntryTest : public test::LocalSkillProject {
protected:
    // `update_origin` hands each origin back unchanged, so a change in the plan comes from the
    // project's own state and not from a newer origin. Leaving out the id asks for the whole
    // project.
    ProjectUpdateRequest request(std::optional<std::string> skill_id = std::nullopt) const {
        return {.project = manifest::locate_project(scratch_.path()),
                .skill_id = std::move(skill_id),
                .update_origin = [](const std::string&, const model::Origin& origin, const std::string&) { return origin; }};
    }
    /// The update's result; counts each time the service is asked for.
    ProjectUpdateResult update(const ProjectUpdateRequest& request) {
        // The count is raised inside the hook, so it stays 0 when the update finishes or refuses
        // without calling it.
        return update_project_skills(request, [this]() -> service::PlumewiseService& {
            ++services_asked_;
            return *service_;
        });
    }
    std::string refusal(const ProjectUpdateRequest& request) {
        try {
            update(request);
        } catch (const RequestRefusal& refused) {
            return refused.what();
        } catch (const ServiceError& error) {
            return error.what();
        }
        return "(no refusal)";
    }

    int services_asked_ = 0;
};

TEST_F(UpdateEntryTest, WhatTheProjectCannotUpdateIsRefusedBeforeTheServiceIsAskedFor) {
    EXPECT_EQ(update(request()).plan, std::nullopt);  // nothing declared: nothing to update
    EXPECT_EQ(refusal(request("zz")), "Skill 'zz' is not a declared dependency");
    // a is now declared, so the request gets past the case of nothing to update and meets the
    // missing lock instead.
    add_a();
    fs::remove(scratch_.path() / "skills.lock");
    EXPECT_EQ(refusal(request()), "Configuration error: skills.lock not found. Run 'plumewise project install' first.");
    // Covers all three calls above: the empty result and both refusals.
    EXPECT_EQ(services_asked_, 0);
}

TEST_F(UpdateEntryTest, APreviewChangesNothingAndARealUpdateTellsThePlanFirst) {
    add_a();
    fs::remove_all(scratch_.path() / "skills/a");  // so that the update has something to do
    const auto before = plumewise::testing::tree_snapshot(scratch_.path());
    ProjectUpdateRequest previewing = request();
    previewing.preview = true;
    // Fails the test if the preview reaches the point of applying, even if nothing on disk
    // changed.
    previewing.before_apply = [](const ClassifiedChanges&) { ADD_FAILURE() << "a preview applies nothing"; };
    const ProjectUpdateResult previewed = update(previewing);
    ASSERT_TRUE(previewed.plan);
    EXPECT_EQ(plumewise::testing::tree_snapshot(scratch_.path()), before);

    ProjectUpdateRequest updating = request();
    std::vector<std::string> told;
    updating.before_apply = [&](const ClassifiedChanges& planned) {
        // Checked inside the callback, because afterwards the file exists either way. Its absence
        // here proves that the plan is told before the files are written.
        EXPECT_FALSE(fs::exists(scratch_.path() / "skills/a/SKILL.md")) << "told after the apply";
        for (const PlannedChange& change : planned.changes) told.push_back(change.id);
    };
    const ProjectUpdateResult updated = update(updating);
    EXPECT_EQ(told, std::vector<std::string>{"a"});
    ASSERT_TRUE(updated.plan);
    // The preview left the project as it was, so the real update starts from the same state and
    // must plan the same changes.
    EXPECT_EQ(updated.plan->changes, previewed.plan->changes);
    EXPECT_TRUE(fs::exists(scratch_.path() / "skills/a/SKILL.md"));
}

}  // namespace
}  // namespace plumewise::core::project_apply
