// A repin stepped into: the lock edited by another hand after the plan under the lease and
// before the rewrite.

#include "commands/project/repin.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../project_scratch.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::cli::project {
namespace {

namespace fs = std::filesystem;

// Runs the repin with default options in the current directory and hands back the text of the
// exception it ends with. A run that ends without one gives "(no error)", so a missing refusal
// shows up as a text mismatch in the test.
std::string failure(const core::project_apply::RepinSeams& seams) {
    try {
        run_project_repin({}, seams);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

// Checks two things after a concurrent edit: the repin stops instead of overwriting the other
// writer's text, and a second run can still get the lease.
TEST(ProjectRepinSeams, ADigestEditedBetweenThePlanUnderTheLeaseAndTheWriteIsRefused) {
    testing::ProjectScratch scratch;
    scratch.write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n");
    scratch.write("proj/skills/a/SKILL.md", "---\nname: a\ndescription: Does a\n---\n");
    const fs::path project = scratch.root() / "proj";
    core::lock::ProjectLock lock = core::lock::ProjectLock::create();
    core::lock::ProjectLockedSkillEntry entry;
    entry.id = entry.name = "a";
    entry.origin = core::model::LocalOrigin{"src/a"};
    // Pins the folder with a digest of the legacy kind, which gives the repin something to plan
    // and rewrite.
    entry.resolved = {"1.0.0", std::nullopt, core::model::legacy_content_digest(project / "skills/a")};
    lock.skills = {entry};
    scratch.write("proj/skills.lock", lock.serialize());
    scratch.enter("proj");

    // Overwrites 64 characters from the start of the checksum, so the rest of the lock text is
    // untouched. The offset is found in one serialization and applied to another, which works
    // because both calls give the same text.
    const std::string edited = lock.serialize().replace(lock.serialize().find(*entry.resolved.checksum), 64,
                                                        std::string(64, '0'));
    const core::project_apply::RepinSeams seams{.between_plan_and_rewrite = [&] { scratch.write("proj/skills.lock", edited); }};
    EXPECT_EQ(failure(seams), "Invalid operation: " + (project / "skills.lock").string() +
                                  " changed while its digests were re-pinned; run the command again");
    EXPECT_EQ(plumewise::testing::read_file(project / "skills.lock"), edited);
    // The lease was given back: the next run plans from the edited file.
    EXPECT_EQ(failure({}), "Validation error: 1 legacy content digest(s) remain; see the report above");
}

}  // namespace
}  // namespace plumewise::cli::project
