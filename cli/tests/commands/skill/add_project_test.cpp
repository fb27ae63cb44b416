// A project add stepped into at its seams: another writer between planning and the lease, and a
// placement that fails part-way through the apply.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../project_scratch.hpp"
#include "commands/skill/add_project.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::cli::skill {
namespace {

namespace fs = std::filesystem;

// Sets up a project with an empty dependency table, four small skills under src to add from, and a
// service that installs into the project's skills folder. plan_project_add both plans and applies,
// so the tests reach the moments in between through the seams they pass in.
class SkillAddProjectTest : public ::testing::Test {
protected:
    SkillAddProjectTest() {
        scratch_.write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n");
        // Each name is made a std::string so that the + below joins text; two plain literals could
        // not be added.
        for (const std::string id : {"a", "b", "c", "d"}) {
            scratch_.write("src/" + id + "/SKILL.md", "---\nname: " + id + "\ndescription: Does " + id + "\n---\n");
        }
        core::service::ServiceConfig config;
        config.storage_path = scratch_.root() / "skills";
        config.hot_reload_enabled = false;
        config.cache_dir = cache_.path();
        // Created last, once the folders and the configuration it is given are in place.
        service_.emplace(core::service::PlumewiseService::create(config));
    }

    // Builds a forced add of the named skills from src, in the order given. The false marks each
    // origin as not editable.
    AddPlanInput adding(std::vector<std::string> ids) const {
        AddPlanInput input{.force = true};
        for (const std::string& id : ids) input.origins.push_back(core::LocalOrigin{scratch_.root() / "src" / id, false});
        return input;
    }
    // Returns the text of the error the add ends with, or "(no error)" when it succeeds, so an add
    // that wrongly goes through fails the comparison.
    std::string failure(const AddPlanInput& input, const AddSeams& seams) {
        try {
            plan_project_add(input, *service_, seams);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "(no error)";
    }

    // The cache has a folder of its own, apart from the project, so what the service caches does
    // not appear in the snapshots of the project tree. Members are destroyed in reverse order, so
    // the service goes before both folders.
    plumewise::testing::ScratchDir cache_;
    testing::ProjectScratch scratch_;
    std::optional<core::service::PlumewiseService> service_;
};

TEST_F(SkillAddProjectTest, ALockChangedBetweenPlanningAndTheLeaseIsRefused) {
    // Puts 'a' into the lock first; without it the seam below would have no skills[0] to edit.
    plan_project_add(adding({"a"}), *service_);
    const fs::path lock_path = scratch_.root() / "skills.lock";
    // Plays the other writer: it loads the lock, changes the groups of 'a' and saves it after the
    // plan was made. The add concerns only 'b', yet it must be refused, because the plan was based
    // on a lock that no longer holds.
    const AddSeams seams{.between_plan_and_apply = [&] {
        core::lock::ProjectLock lock = core::lock::ProjectLock::load(lock_path);
        lock.skills[0].groups = {"sneaked-in"};
        lock.save(lock_path);
    }};
    EXPECT_EQ(failure(adding({"b"}), seams),
              "Invalid operation: locked state for 'a' changed after planning; retry the operation");
    // The refusal has to come before anything is placed, so no folder for 'b' may exist.
    EXPECT_FALSE(fs::exists(scratch_.root() / "skills/b"));
}

TEST_F(SkillAddProjectTest, AFailedSecondOfThreePlacementsLeavesFoldersManifestAndLockAsBefore) {
    // Installs 'd' beforehand so that the folder, manifest and lock have real content to return
    // to; a rollback that simply emptied them would fail.
    plan_project_add(adding({"d"}), *service_);
    const auto before = plumewise::testing::tree_snapshot(scratch_.root());
    // Throws when called with 2, by which time an earlier placement has been made and has to be
    // undone.
    const AddSeams seams{.apply = {.before_placement = [](std::size_t n) {
        if (n == 2) throw core::ServiceError::io(core::IoError(std::make_error_code(std::errc::no_space_on_device)));
    }}};
    EXPECT_EQ(failure(adding({"a", "b", "c"}), seams), "IO error: No space left on device");
    // Compares the whole project tree, so a leftover temporary file or a half-removed folder fails
    // the test as well.
    EXPECT_EQ(plumewise::testing::tree_snapshot(scratch_.root()), before);
}

}  // namespace
}  // namespace plumewise::cli::skill
