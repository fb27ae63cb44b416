// A project add stepped into at its seams: another writer between planning and the lease, and a
// placement that fails part-way through the apply.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_apply/project_add.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::project_apply {
namespace {

namespace fs = std::filesystem;

class ProjectAddTest : public ::testing::Test {
protected:
    ProjectAddTest() {
        scratch_.write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n");
        for (const std::string id : {"a", "b", "c", "d"}) {
            scratch_.write("src/" + id + "/SKILL.md", "---\nname: " + id + "\ndescription: Does " + id + "\n---\n");
        }
        service::ServiceConfig config;
        // The same folder that skills_directory names in the manifest, so the service and the
        // project agree on where skills are installed.
        config.storage_path = scratch_.path() / "skills";
        config.hot_reload_enabled = false;
        // The cache gets a folder of its own, which keeps its files out of the snapshots taken of
        // the project tree.
        config.cache_dir = cache_.path();
        service_.emplace(service::PlumewiseService::create(config));
    }

    ProjectAddRequest adding(std::vector<std::string> ids) const {
        ProjectAddRequest input{.project_root = scratch_.path(), .force = true};
        for (const std::string& id : ids) input.origins.push_back(model::LocalOrigin{scratch_.path() / "src" / id, false});
        return input;
    }
    std::string failure(const ProjectAddRequest& input, const AddSeams& seams) {
        try {
            add_project_skills(input, *service_, seams);
        } catch (const std::exception& error) {
            return error.what();
        }
        // A call that succeeds returns this text, so an error that failed to come shows up as a
        // plain mismatch.
        return "(no error)";
    }

    // Members are destroyed in reverse order, so the service goes before the two folders it was
    // pointed at. Keep it declared last.
    plumewise::testing::ScratchDir cache_;
    plumewise::testing::ScratchDir scratch_;
    std::optional<service::PlumewiseService> service_;
};

TEST_F(ProjectAddTest, ALockChangedBetweenPlanningAndTheLeaseIsRefused) {
    // Puts a record for a into the lock, which gives the other writer something to change.
    add_project_skills(adding({"a"}), *service_);
    const fs::path lock_path = scratch_.path() / "skills.lock";
    // Saves a changed lock once the plan is made but not yet applied. The request is only for b,
    // yet the altered record of a is enough to refuse it.
    const AddSeams seams{.between_plan_and_apply = [&] {
        lock::ProjectLock lock = lock::ProjectLock::load(lock_path);
        lock.skills[0].groups = {"sneaked-in"};
        lock.save(lock_path);
    }};
    EXPECT_EQ(failure(adding({"b"}), seams),
              "Invalid operation: locked state for 'a' changed after planning; retry the operation");
    EXPECT_FALSE(fs::exists(scratch_.path() / "skills/b"));
}

TEST_F(ProjectAddTest, AFailedSecondOfThreePlacementsLeavesFoldersManifestAndLockAsBefore) {
    // Gives the project an installed skill to lose, so the snapshot below covers more than an
    // empty project.
    add_project_skills(adding({"d"}), *service_);
    const auto before = plumewise::testing::tree_snapshot(scratch_.path());
    const AddSeams seams{.apply = {.before_placement = [](std::size_t n) {
        if (n == 2) throw ServiceError::io(IoError(std::make_error_code(std::errc::no_space_on_device)));
    }}};
    EXPECT_EQ(failure(adding({"a", "b", "c"}), seams), "IO error: No space left on device");
    // The whole tree is compared, so a leftover file under the project fails the test just as a
    // lost one does.
    EXPECT_EQ(plumewise::testing::tree_snapshot(scratch_.path()), before);
}

}  // namespace
}  // namespace plumewise::core::project_apply
