// A project install stepped into: another writer between planning and the lease, a destination
// that appears after the journal looked for it, a failure after the project's bundle is put back
// that undoes every journalled path, and a restore that fails as well, which keeps its backups
// and leaves the next writer refused.

#include "commands/project/install.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "../../project_scratch.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/core/bundles/bundle_apply.hpp"
#include "plumewise/core/bundles/bundle_build.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::cli::project {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void disk_full() {
    throw core::ServiceError::io(core::IoError(std::make_error_code(std::errc::no_space_on_device)));
}

class ProjectInstallFaultTest : public ::testing::Test {
protected:
    ProjectInstallFaultTest() {
        scratch_.write("proj/skill-project.toml",
                       "[tool.plumewise]\nskills_directory = \"skills\"\n\n"
                       "[dependencies.a]\norigin = { type = \"local\", path = \"src/a\" }\n\n"
                       "[dependencies.b]\norigin = { type = \"local\", path = \"src/b\" }\n");
        for (const std::string id : {"a", "b"}) {
            scratch_.write("proj/src/" + id + "/SKILL.md", "---\nname: " + id + "\ndescription: Does " + id + "\n---\n");
        }
        add_bundle();
        scratch_.enter("proj");
    }

    /// Builds the bundle "team" with the member lint and installs it into the project.
    void add_bundle() const {
        scratch_.write("team/skill-project.toml",
                       "[metadata]\nid = \"team\"\nversion = \"1.0.0\"\n\n"
                       "[dependencies]\nlint = { origin = { type = \"local\", path = \"skills/lint\" } }\n");
        scratch_.write("team/skills/lint/SKILL.md", "---\nname: lint\ndescription: Lints\n---\n");
        const core::bundles::BuiltBundle built = core::bundles::build_bundle(
            {.project_dir = scratch_.root() / "team", .skills_dir = scratch_.root() / "team/skills"}, scratch_.root() / "out");
        core::bundles::install_bundle_release({.project_root = project(), .skills_dir = project() / "skills", .managed = {}},
                                              built.archive_path, core::bundles::BundleInstallMode::add(), nullptr);
    }

    fs::path project() const { return scratch_.root() / "proj"; }
    /// Each run gets its own context, as each process would.
    std::string failure(const core::project_apply::InstallSeams& seams) {
        ProjectInstallOptions options{.lifecycle = {.no_reindex = true}, .context = std::make_shared<context::CliContext>()};
        try {
            run_project_install(options, seams);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "(no error)";
    }

    testing::ProjectScratch scratch_;
};

TEST_F(ProjectInstallFaultTest, ALockChangedBetweenPlanningAndTheLeaseIsRefused) {
    ASSERT_EQ(failure({}), "(no error)");
    const fs::path lock_path = project() / "skills.lock";
    const core::project_apply::InstallSeams seams{.between_plan_and_lease = [&] {
        core::lock::ProjectLock lock = core::lock::ProjectLock::load(lock_path);
        lock.skills[0].groups = {"sneaked-in"};
        lock.save(lock_path);
    }};
    EXPECT_EQ(failure(seams), "Invalid operation: locked state for 'a' changed after planning; retry the operation");
    EXPECT_NE(plumewise::testing::read_file(lock_path).find("sneaked-in"), std::string::npos);
}

// The journal looked for the skill folders before the bundle restore; the plan's check looks
// again after it and still sees a folder that another writer put there in between.
TEST_F(ProjectInstallFaultTest, ADestinationThatAppearsAfterTheJournalLookedIsStillRefused) {
    const auto sneak_in_a = [&] { scratch_.write("proj/skills/a/SKILL.md", "---\nname: a\ndescription: Sneaked in\n---\n"); };
    const core::project_apply::InstallSeams seams{.after_bundle_restore = sneak_in_a};
    EXPECT_EQ(failure(seams),
              "Invalid operation: installed destination for 'a' is unmanaged; move or remove it before adding the skill");

    fs::remove_all(project() / "skills/a");
    ASSERT_EQ(failure({}), "(no error)");
    fs::remove_all(project() / "skills/a");
    EXPECT_EQ(failure(seams),
              "Invalid operation: installed skill 'a' was modified; restore or remove local edits before changing managed state");
}

TEST_F(ProjectInstallFaultTest, AFailureAfterTheBundleRestorePutsEveryJournalledPathBack) {
    ASSERT_EQ(failure({}), "(no error)");
    fs::remove_all(project() / "skills/b");
    fs::remove_all(project() / "skills/lint");
    const auto before = plumewise::testing::tree_snapshot(project());

    // The bundle restore put lint back; a skill found installed as locked (a) is left alone, so
    // the journal holds no copy of it.
    const core::project_apply::InstallSeams seams{.after_bundle_restore = [&] {
        EXPECT_TRUE(fs::exists(project() / "skills/lint/SKILL.md"));
        fs::remove_all(project() / "skills/lint");
        scratch_.write("proj/skills.lock", "half written");
        scratch_.write("proj/skill-project.toml", "half written");
        disk_full();
    }};
    EXPECT_EQ(failure(seams), "IO error: No space left on device");
    EXPECT_EQ(plumewise::testing::tree_snapshot(project()), before);

    const core::project_apply::InstallSeams late{.apply = {.before_lock_save = [] { disk_full(); }}};
    EXPECT_EQ(failure(late), "IO error: No space left on device");
    EXPECT_EQ(plumewise::testing::tree_snapshot(project()), before);
    EXPECT_EQ(failure({}), "(no error)");
}

TEST_F(ProjectInstallFaultTest, AFailingRestoreNamesTheKeptBackupsAndTheNextWriterPutsThemBack) {
    ASSERT_EQ(failure({}), "(no error)");
    const auto installed = plumewise::testing::tree_snapshot(project());
    // A file where the skills folder stood: no skill folder can be put back below it.
    const auto break_skills_folder = [&] {
        fs::rename(project() / "skills", project() / "skills-moved");
        scratch_.write("proj/skills", "not a folder");
        disk_full();
    };
    // Before the apply and inside it: the install's one journal is what either failure restores.
    const std::vector<std::pair<std::string, core::project_apply::InstallSeams>> cases = {
        {"after the bundle restore", {.after_bundle_restore = break_skills_folder}},
        {"before the lock is saved", {.apply = {.before_lock_save = break_skills_folder}}},
    };
    for (const auto& [label, seams] : cases) {
        SCOPED_TRACE(label);
        const std::string error = failure(seams);
        const std::string prefix = "Configuration error: IO error: No space left on device; combined lifecycle recovery failed: ";
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        const std::string kept = "; recovery inputs retained at ";
        const std::size_t retained = error.find(kept);
        ASSERT_NE(retained, std::string::npos) << error;
        EXPECT_EQ(error.find(kept, retained + 1), std::string::npos) << "one journal, one folder of backups: " << error;
        const fs::path backups = error.substr(retained + kept.size());
        EXPECT_TRUE(fs::is_directory(backups)) << backups;

        fs::remove(project() / "skills");
        fs::rename(project() / "skills-moved", project() / "skills");
        EXPECT_EQ(failure({}), "(no error)");
        EXPECT_FALSE(fs::exists(backups));
        EXPECT_EQ(plumewise::testing::tree_snapshot(project()), installed);
    }
}

}  // namespace
}  // namespace plumewise::cli::project
