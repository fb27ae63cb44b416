// The global forms of `skill add`, `skill update` and `project install` stepped into at their
// seams: another writer between planning and the lease, installs that fail part-way, and
// recoveries that fail as well, against a scratch user configuration folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "../project_scratch.hpp"
#include "../stream_capture.hpp"
#include "commands/project/install_global.hpp"
#include "commands/skill/add_source.hpp"
#include "commands/skill/update_global.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/run_end/command_error.hpp"
#include "plumewise/cli/run_end/finish_run.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::cli {
namespace {

using namespace project;
using namespace skill;

namespace fs = std::filesystem;
using core::origin_infer::AddSourceKind;

[[noreturn]] void disk_full() {
    throw core::ServiceError::io(core::IoError(std::make_error_code(std::errc::no_space_on_device)));
}

std::string skill_md(const std::string& id, const std::string& version) {
    return "---\nname: " + id + "\ndescription: Does " + id + "\nmetadata:\n  version: " + version + "\n---\n";
}

// The failure's text as the command's end converts and reports it.
template <typename Call>
std::string failure_of(Call call) {
    try {
        call();
    } catch (...) {
        return run_end::error_text(run_end::as_command_error(std::current_exception()));
    }
    return "(no error)";
}

class GlobalChangesTest : public ::testing::Test {
protected:
    /// Roots a and b side by side, so that a recursive add takes both; a depends on d.
    GlobalChangesTest() {
        for (const std::string id : {"a", "b", "d"}) source(id, "1.0.0");
        scratch_.write("src/pair/a/skill-project.toml",
                       "[dependencies]\nd = { origin = { type = \"local\", path = \"../../d\" } }\n");
    }

    fs::path source_of(const std::string& id) const { return id == "d" ? fs::path("src/d") : fs::path("src/pair") / id; }
    void source(const std::string& id, const std::string& version) const {
        scratch_.write(source_of(id) / "SKILL.md", skill_md(id, version));
    }
    fs::path global() const { return scratch_.config_home() / "plumewise"; }
    fs::path lock_path() const { return global() / "global-skills.lock"; }
    std::string lock_text() const { return plumewise::testing::read_file(lock_path()); }

    /// One skill, or with "pair" both roots by a recursive add. Each run gets its own context, as
    /// each process would; the last one stays for inspection.
    std::string add(const std::string& what, const core::project_apply::GlobalAddSeams& seams = {}) {
        context_ = std::make_shared<context::CliContext>();
        SkillAddOptions options{.force = true, .lifecycle = {.no_reindex = true}, .context = context_};
        options.scope.global = true;
        options.recursive = what == "pair";
        options.source = (scratch_.root() / (options.recursive ? fs::path("src/pair") : source_of(what))).string();
        return failure_of([&] { add_from_source(options, {AddSourceKind::Kind::LocalFolder, options.source}, {.global = seams}); });
    }
    std::string update(const core::project_apply::GlobalUpdateSeams& seams, bool json = false) {
        context_ = std::make_shared<context::CliContext>();
        const SkillUpdateOptions options{.lifecycle = {.no_reindex = true, .json = json}, .context = context_};
        return failure_of([&] { update_global_skills(options, seams); });
    }
    bool registered(const std::string& id) const {
        return context_->service(std::nullopt, true)->skill_manager()->get_skill(core::model::validate_skill_id(id)).has_value();
    }
    /// The one backup folder of the change in flight.
    fs::path backup_folder() const {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(global() / ".plumewise/recovery")) folders.push_back(entry.path());
        EXPECT_EQ(folders.size(), 1u);
        return folders.front();
    }

    testing::ProjectScratch scratch_;
    std::shared_ptr<context::CliContext> context_;
};

TEST_F(GlobalChangesTest, AnAddMeetingALockChangedSincePlanningChangesNothing) {
    ASSERT_EQ(add("b"), "(no error)");
    const core::project_apply::GlobalAddSeams seams{.before_lease = [&] { scratch_.write("config/plumewise/global-skills.lock", lock_text() + "\n"); }};
    EXPECT_EQ(add("a", seams),
              "Configuration error: Global state changed while add was being planned; retry the command");
    EXPECT_FALSE(fs::exists(global() / "skills/a"));
    EXPECT_FALSE(fs::exists(global() / "skills/d"));
}

TEST_F(GlobalChangesTest, AFailedSecondInstallPutsFoldersLockAndRegistryBack) {
    ASSERT_EQ(add("b"), "(no error)");
    source("b", "1.1.0");
    const auto before = plumewise::testing::tree_snapshot(global());
    // Installs go by id: a, then b over its installed folder, then a's dependency d.
    const core::project_apply::GlobalAddSeams seams{.before_install = [](std::size_t n) {
        if (n == 2) disk_full();
    }};
    EXPECT_EQ(add("pair", seams), "IO error: No space left on device");
    EXPECT_EQ(plumewise::testing::tree_snapshot(global()), before);
    EXPECT_TRUE(registered("b"));
    EXPECT_FALSE(registered("a"));
    EXPECT_FALSE(registered("d"));
    EXPECT_EQ(add("a"), "(no error)");
}

TEST_F(GlobalChangesTest, AFailedAddRecoveryKeepsAndNamesItsBackupsForTheNextWriter) {
    ASSERT_EQ(add("b"), "(no error)");
    const auto b_before = plumewise::testing::tree_snapshot(global() / "skills/b");
    source("b", "1.1.0");
    fs::path kept;
    const core::project_apply::GlobalAddSeams seams{.before_install = [&](std::size_t n) {
        if (n < 2) return;
        kept = backup_folder();
        // b's copy now holds a link, which the restore refuses to copy back.
        fs::create_symlink("/etc/hostname", kept / "1/link");
        disk_full();
    }};
    const std::string error = add("pair", seams);
    EXPECT_EQ(error.rfind("Configuration error: IO error: No space left on device; global add recovery failed: ", 0), 0u)
        << error;
    EXPECT_NE(error.find("; recovery inputs retained at " + kept.string()), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(kept / "1/SKILL.md"));
    // The planted link stops the next writer too; once it is gone, b's copy comes back.
    EXPECT_EQ(add("d").rfind("Invalid operation: A previous Plumewise mutation was interrupted; inspect '", 0), 0u);
    fs::remove(kept / "1/link");
    EXPECT_EQ(add("d"), "(no error)");
    EXPECT_EQ(plumewise::testing::tree_snapshot(global() / "skills/b"), b_before);
    EXPECT_FALSE(fs::exists(kept));
}

class GlobalUpdateFaultTest : public GlobalChangesTest {
protected:
    GlobalUpdateFaultTest() {
        EXPECT_EQ(add("pair"), "(no error)");
        // a no longer needs d; both roots move on.
        fs::remove(scratch_.root() / "src/pair/a/skill-project.toml");
        source("a", "2.0.0");
        source("b", "2.0.0");
    }
};

TEST_F(GlobalUpdateFaultTest, OneFailedRootLeavesTheOtherUpdatedAndHoldsTheRemovalsBack) {
    const auto b_before = plumewise::testing::tree_snapshot(global() / "skills/b");
    std::string error;
    std::string out;
    {
        const testing::StreamCapture capture;
        error = update({.before_install = [](std::size_t n) {
                           if (n == 2) disk_full();
                       }},
                       true);
        out = capture.out();
    }
    EXPECT_EQ(error, "Configuration error: Global update partially failed: b: IO error: No space left on device");
    const nlohmann::json document = nlohmann::json::parse(out);
    EXPECT_EQ(document["outcome"], "partial");
    EXPECT_EQ(document["diagnostics"], nlohmann::json::array({"b: IO error: No space left on device"}));
    const nlohmann::json& targets = document["targets"];
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0]["outcome"], "changed");
    EXPECT_EQ(targets[1]["outcome"], "failed");
    EXPECT_EQ(targets[2]["id"], "d");
    EXPECT_EQ(targets[2]["outcome"], "blocked");
    EXPECT_EQ(targets[2]["retained"], nlohmann::json::array({"retained because another target failed"}));
    EXPECT_EQ(targets[2]["changes"], nlohmann::json::array());

    EXPECT_EQ(plumewise::testing::tree_snapshot(global() / "skills/b"), b_before);
    EXPECT_NE(plumewise::testing::read_file(global() / "skills/a/SKILL.md").find("2.0.0"), std::string::npos);
    EXPECT_TRUE(fs::exists(global() / "skills/d"));
    EXPECT_NE(lock_text().find("version = \"2.0.0\""), std::string::npos);
}

TEST_F(GlobalUpdateFaultTest, WhenEveryInstallFailsNothingIsSavedAndEachTargetFailed) {
    const std::string lock_before = lock_text();
    const auto before = plumewise::testing::tree_snapshot(global() / "skills");
    std::string out;
    {
        const testing::StreamCapture capture;
        EXPECT_EQ(update({.before_install = [](std::size_t) { disk_full(); }}, true).rfind("Configuration error: Global update partially failed: a: ", 0), 0u);
        out = capture.out();
    }
    const nlohmann::json document = nlohmann::json::parse(out);
    // The failed entries keep their labels, so the document reads "partial".
    EXPECT_EQ(document["outcome"], "partial");
    EXPECT_EQ(document["targets"][0]["outcome"], "failed");
    EXPECT_EQ(document["targets"][1]["outcome"], "failed");
    EXPECT_EQ(lock_text(), lock_before);
    EXPECT_EQ(plumewise::testing::tree_snapshot(global() / "skills"), before);
}

TEST_F(GlobalUpdateFaultTest, AFailedSaveRestoresBothFoldersAndTheLock) {
    const std::string lock_before = lock_text();
    const auto before = plumewise::testing::tree_snapshot(global() / "skills");
    EXPECT_EQ(update({.before_lock_save = [] { disk_full(); }}), "IO error: No space left on device");
    EXPECT_EQ(lock_text(), lock_before);
    EXPECT_EQ(plumewise::testing::tree_snapshot(global() / "skills"), before);
    EXPECT_TRUE(registered("d"));
}

TEST_F(GlobalChangesTest, AFailedInstallRecoveryKeepsTheJournalAndTheMarkers) {
    ASSERT_EQ(add("a"), "(no error)");
    fs::remove_all(global() / "skills/a");
    fs::remove_all(global() / "skills/d");
    fs::path kept;
    const core::project_apply::GlobalInstallSeams seams{.before_placement = [&](std::size_t n) {
        if (n < 2) return;
        kept = backup_folder();
        // With its backups gone the journal cannot put the lock file back.
        fs::remove_all(kept);
        disk_full();
    }};
    context_ = std::make_shared<context::CliContext>();
    const ProjectInstallOptions options{.lifecycle = {.no_reindex = true}, .context = context_};
    const std::string error = failure_of([&] { install_global(options, seams); });
    EXPECT_EQ(error.rfind("Configuration error: IO error: No space left on device; global install recovery failed: ", 0), 0u)
        << error;
    // The markers name backups that are gone: nothing is left to put back, and they are cleared.
    EXPECT_EQ(add("b"), "(no error)");
    EXPECT_TRUE(registered("b"));
}

}  // namespace
}  // namespace plumewise::cli
