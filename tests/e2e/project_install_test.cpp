// `project install` run like a user: a project with grouped local skills and a git skill from a
// git daemon, installed, re-run, pinned with --lock, offline from the content cache, and refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plumewise/testing/file_times.hpp"
#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// Runs `project install` as a separate process on a small project and compares its output, exit
// status and files. This function writes one manifest entry, and write_manifest puts such entries
// behind the shared tool table; a test installs, changes the manifest, a source, an installed copy
// or the options, and installs again. What one run hands to the next lies on disk: skills.lock,
// the installed folders, the signature records and the content cache. Without `groups` no such
// line is written and the dependency counts as group `default`; group names must arrive already
// quoted, as in "\"docs\"".
std::string local_dependency(const std::string& id, const std::string& path, const std::string& groups = "") {
    return "\n[dependencies." + id + "]\norigin = { type = \"local\", path = \"" + path + "\" }\n" +
           (groups.empty() ? "" : "groups = [" + groups + "]\n");
}

const std::string kDepthError =
    "Error: Invalid depth value: Depth must be between 1 and 4294967295. Use --depth 1 for roots only.\n";

class ProjectInstallTest : public ::testing::Test {
protected:
    // `a` is left in the default group and `b` is put in docs, which the group tests select by.
    // `c` gets a source but no manifest entry, so that a test can later declare a root the lock
    // does not cover.
    ProjectInstallTest() {
        for (const std::string id : {"a", "b", "c"}) write("src/" + id + "/SKILL.md", skill_md(id));
        write_manifest(local_dependency("a", "src/a") + local_dependency("b", "src/b", "\"docs\""));
        fs::create_directories(project() / "skills");
    }

    fs::path project() const { return home_.home() / "proj"; }
    void write(const fs::path& relative, const std::string& content) const {
        const fs::path path = project() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    // Replaces the whole manifest. A dependency left out of the argument is no longer declared, so
    // a test that changes one entry has to pass the others again.
    void write_manifest(const std::string& dependencies) const { write("skill-project.toml", kProjectManifest + dependencies); }
    ProgramResult install(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"project", "install"});
        return run_plumewise(home_, args, project());
    }
    std::string lock() const { return testing::read_file(project() / "skills.lock"); }

    testing::ScratchHome home_;
};

TEST_F(ProjectInstallTest, GroupedDependenciesInstallAndAReRunFindsEveryPinnedTargetUnchanged) {
    const ProgramResult first = install({"--no-reindex"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out,
              "Installing skills...\n\n  [OK] Installed a\n  [OK] Installed b\n\n[OK] Installation complete\n"
              "   Updated skills.lock\n   Indexing skipped: disabled by --no-reindex\n");
    EXPECT_TRUE(fs::is_regular_file(project() / "skills/a/SKILL.md"));
    EXPECT_TRUE(fs::is_regular_file(project() / "skills/b/SKILL.md"));
    // Without group options every group is installed, so `b` from docs is covered by the lock next
    // to `a`.
    EXPECT_NE(lock().find("covered_roots = [\n    \"a\",\n    \"b\",\n]"), std::string::npos) << lock();

    const ProgramResult again = install({"--json", "--no-reindex"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    // The part of a target's record after its id. Both skills share it, because the re-run finds
    // each at the revision the lock pins.
    const std::string unchanged = R"("outcome":"unchanged","current_revision":"1.0.0","target_revision":"1.0.0",)"
                                  R"("changes":[],"retained":["verified content already installed"]})";
    EXPECT_EQ(again.out, R"({"scope":"project","outcome":"unchanged","dry_run":false,"targets":[{"id":"a",)" +
                             unchanged + R"(,{"id":"b",)" + unchanged +
                             R"(],"diagnostics":["indexing skipped: disabled by --no-reindex"]})" + "\n");
}

// The signatures that spare an install reading what it read before never hide an edit, even one
// whose modification time is put back: in the installed folder, in the content cache's entry or
// in the local source, each is refused as it is without any record of signatures.
TEST_F(ProjectInstallTest, EditsWithTheirModificationTimePutBackAreRefusedAsWithoutSignatures) {
    write("src/a/notes.md", "aaaa");
    ASSERT_EQ(install({"--no-reindex"}).exit_code, 0);
    const fs::path cache = home_.cache_home() / "plumewise";
    std::vector<fs::path> entries;
    // Only skill `a` has a notes.md, so the file finds its cache entry without the test knowing
    // how entries are named. Exactly one match is required, or the edit below might go to the
    // wrong entry.
    for (const fs::directory_entry& entry : fs::directory_iterator(cache / "local")) {
        if (fs::exists(entry.path() / "notes.md")) entries.push_back(entry.path());
    }
    ASSERT_EQ(entries.size(), 1U);
    const std::vector<std::pair<std::string, fs::path>> places = {
        {"installed folder", project() / "skills/a/notes.md"},
        {"cache entry", entries.front() / "notes.md"},
        {"local source", project() / "src/a/notes.md"},
    };
    // Drops both records, the project's and the cache's. With either left, the comparison run
    // could still rely on signatures and would not show what a full read reports.
    const auto forget_signatures = [&] {
        fs::remove(project() / ".plumewise/skill-signatures");
        fs::remove_all(cache / "index/signatures");
    };
    for (const auto& [label, file] : places) {
        SCOPED_TRACE(label);
        // Old files, and an install that records their signatures for the next one to trust.
        for (const fs::path& tree : {project() / "skills", project() / "src", cache}) {
            testing::set_modification_times(tree, testing::long_ago());
        }
        ASSERT_EQ(install({"--no-reindex"}).exit_code, 0);
        // The round before ended without signatures, so this proves that the install above wrote
        // them again. Otherwise the next run would have none to trust, and both runs would test
        // the same thing.
        ASSERT_TRUE(fs::exists(project() / ".plumewise/skill-signatures"));

        // Four bytes replace four bytes and the time is put back, so neither the size nor the
        // modification time gives the edit away.
        testing::rewrite_keeping_modification_time(file, "bbbb");
        const ProgramResult signed_run = install({"--no-reindex"});
        EXPECT_NE(signed_run.exit_code, 0);
        forget_signatures();
        const ProgramResult unsigned_run = install({"--no-reindex"});
        // The two runs are compared with each other, so each of the three places may have its own
        // message. The check for a nonzero status above is still needed: two runs that both
        // accepted the edit would agree as well.
        EXPECT_EQ(signed_run.err, unsigned_run.err);
        EXPECT_EQ(signed_run.out, unsigned_run.out);
        EXPECT_EQ(signed_run.exit_code, unsigned_run.exit_code);
        // Restores the content for the next round, whose first install must succeed.
        testing::rewrite_keeping_modification_time(file, "aaaa");
    }
}

// An install that finds a skill as locked checks its folder by the signatures it recorded, and
// still notices a file added to it, one rewritten at the same size or one removed: the change is
// refused and left as it is, and the folder once removed is installed again.
TEST_F(ProjectInstallTest, ALockedInstallNoticesAnInstalledFolderChangedSinceTheLastOne) {
    write("src/a/notes.md", "aaaa");
    // A file two folders down, so that the changes below also test whether the check reaches past
    // the top of the skill.
    write("src/a/reference/deep/part.md", "part");
    ASSERT_EQ(install({"--no-reindex"}).exit_code, 0);
    const auto installed = testing::tree_snapshot(project() / "skills/a");
    // The changes go to the installed copy under skills/, not to src/. "PART" has the length of
    // "part", so its size does not show the rewrite.
    const struct {
        std::string label;
        std::function<void()> change;
    } changes[] = {
        {"a file added", [&] { write("skills/a/reference/deep/extra.md", "extra"); }},
        {"a file rewritten at the same size", [&] { write("skills/a/reference/deep/part.md", "PART"); }},
        {"a file removed", [&] { fs::remove(project() / "skills/a/notes.md"); }},
    };
    for (const auto& [label, change] : changes) {
        SCOPED_TRACE(label);
        // Old files, and a no-op install that records their signatures for the next one to trust.
        testing::set_modification_times(project() / "skills", testing::long_ago());
        const ProgramResult kept = install({"--lock", "--json", "--no-reindex"});
        ASSERT_EQ(kept.exit_code, 0) << kept.err;
        ASSERT_NE(kept.out.find(R"("id":"a","outcome":"unchanged")"), std::string::npos) << kept.out;

        change();
        // Taken after the change and before the refused run, so the comparison fails if the
        // install repairs, removes or overwrites what the user did.
        const auto changed = testing::tree_snapshot(project() / "skills/a");
        const ProgramResult refused = install({"--lock", "--no-reindex"});
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_NE(refused.err.find("installed skill 'a' was modified; restore or remove local edits"), std::string::npos)
            << refused.err;
        EXPECT_EQ(testing::tree_snapshot(project() / "skills/a"), changed);

        // A missing folder is not treated as a local edit, so the same --lock install that was
        // just refused now succeeds. It also gives the next round an unmodified copy to start
        // from.
        fs::remove_all(project() / "skills/a");
        const ProgramResult again = install({"--lock", "--no-reindex"});
        ASSERT_EQ(again.exit_code, 0) << again.err;
        EXPECT_NE(again.out.find("[OK] Installed a\n"), std::string::npos) << again.out;
        EXPECT_EQ(testing::tree_snapshot(project() / "skills/a"), installed);
    }
}

TEST_F(ProjectInstallTest, TheDepthMustLieBetweenOneAndTheLargestUnsigned32BitValue) {
    // The values sit just outside the range or below zero. In 32 bits 4294967296 would wrap to 0
    // and -1 to 4294967295, which is a valid depth, so the range has to be checked before any
    // narrowing. The "=" keeps -1 from being read as an option of its own.
    for (const std::string depth : {"--depth=0", "--depth=-1", "--depth=4294967296"}) {
        SCOPED_TRACE(depth);
        const ProgramResult refused = install({depth});
        EXPECT_EQ(refused.err, kDepthError);
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.out, "Installing skills...\n\n");
    }
    // The upper bound itself, 2^32 - 1, is accepted. A dry run is enough to show it and must leave
    // no lock behind.
    const ProgramResult widest = install({"--depth", "4294967295", "--dry-run"});
    EXPECT_EQ(widest.exit_code, 0) << widest.err;
    EXPECT_FALSE(fs::exists(project() / "skills.lock"));
}

TEST_F(ProjectInstallTest, GroupsSelectWhatIsPlannedAndUnknownOnesAreRefused) {
    const ProgramResult unknown = install({"--only", "dev"});
    EXPECT_EQ(unknown.err, "Error: Validation error: unknown dependency group 'dev'\n");
    EXPECT_EQ(unknown.out, "Installing skills...\n\nskills.lock was not modified\n");
    EXPECT_EQ(unknown.exit_code, 1);

    // Only `a` is planned: it names no group and so belongs to `default`, while `b` names docs
    // alone.
    const ProgramResult defaults = install({"--only", "default", "--dry-run"});
    EXPECT_EQ(defaults.out,
              "Installing skills...\n\n  a: not installed -> 1.0.0 (changed)\nDry run complete; no changes were applied\n");

    // `a` and `b` lie in these two groups, so leaving both out selects nothing. That is not an
    // error, and the dry run words it differently from the real run.
    const ProgramResult none = install({"--without", "default", "--without", "docs", "--dry-run"});
    EXPECT_EQ(none.out, "Installing skills...\n\nNo skills selected; no changes would be applied\n");
    const ProgramResult nothing = install({"--without", "default", "--without", "docs", "--no-reindex"});
    EXPECT_EQ(nothing.out, "Installing skills...\n\n[INFO] No skills selected for installation\n");
    EXPECT_FALSE(fs::exists(project() / "skills/a"));
}

TEST_F(ProjectInstallTest, ADryRunWritesNothingAndReportsItsPlanAsJson) {
    const auto before = testing::tree_snapshot(project());
    const ProgramResult preview = install({"--dry-run", "--json"});
    ASSERT_EQ(preview.exit_code, 0) << preview.err;
    // current_revision is null because nothing is installed yet. Both skills would change, and the
    // record still says dry_run true, which sets it apart from that of a real install.
    EXPECT_EQ(preview.out,
              R"({"scope":"project","outcome":"changed","dry_run":true,"targets":[{"id":"a","outcome":"changed",)"
              R"("current_revision":null,"target_revision":"1.0.0","changes":["install verified content"],"retained":[]},)"
              R"({"id":"b","outcome":"changed","current_revision":null,"target_revision":"1.0.0",)"
              R"("changes":["install verified content"],"retained":[]}],"diagnostics":[]})"
              "\n");
    EXPECT_EQ(testing::tree_snapshot(project()), before);
}

TEST_F(ProjectInstallTest, FailuresInJsonModePrintTheBlockedRecordAndKeepTheirStatus) {
    struct Case {
        std::vector<std::string> args;
        std::string record;
        int status;
    };
    // Both fail before any target is planned, hence the empty lists. Clashing options end with 1
    // and a missing lock with 2; the second case needs a project never installed, which holds
    // because the first case writes no lock.
    const std::vector<Case> cases = {
        {{"--only", "a", "--without", "b", "--json"},
         R"({"scope":"project","outcome":"blocked","dry_run":false,"targets":[],"diagnostics":["Validation error: )"
         R"(--only and --without cannot be used together"]})",
         1},
        {{"--lock", "--json", "--dry-run"},
         R"({"scope":"project","outcome":"blocked","dry_run":true,"targets":[],"diagnostics":["Configuration error: )"
         R"(skills.lock not found. Run 'plumewise project install' first to create it."]})",
         2},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.record);
        const ProgramResult result = install(check.args);
        EXPECT_EQ(result.out, check.record + "\n");
        // In JSON mode the error goes into the record's diagnostics, and standard error stays
        // empty.
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_code, check.status);
    }
}

TEST_F(ProjectInstallTest, TheLockRefusesRootsItDoesNotCoverAndOriginsEditedSinceLocking) {
    ASSERT_EQ(install({"--no-reindex"}).exit_code, 0);
    // The lock covers `a` and `b`, and `c` is new. The message still names all three, since it
    // lists the roots that were asked for and not just the uncovered one.
    write_manifest(local_dependency("a", "src/a") + local_dependency("b", "src/b", "\"docs\"") +
                   local_dependency("c", "src/c"));
    const ProgramResult uncovered = install({"--lock"});
    EXPECT_EQ(uncovered.err,
              "Error: Configuration error: skills.lock does not contain compatible complete coverage for: a, b, c\n");
    EXPECT_EQ(uncovered.out, "Installing skills...\n\nskills.lock was not modified\n");
    EXPECT_EQ(uncovered.exit_code, 2);

    // The moved source has the same text as `a`, so only the path in the manifest differs. The
    // refusal thus rests on the declared origin, and it comes with and without --lock.
    write("src/moved/SKILL.md", skill_md("a"));
    write_manifest(local_dependency("a", "src/moved") + local_dependency("b", "src/b", "\"docs\""));
    const std::string lock_before = lock();
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--lock"}}) {
        const ProgramResult edited = install(args);
        EXPECT_EQ(edited.err, "Error: Configuration error: locked intent for 'a' differs from the Manifest; run "
                              "`plumewise skill update a`\n");
        EXPECT_EQ(edited.exit_code, 2);
    }
    EXPECT_EQ(lock(), lock_before);
}

TEST_F(ProjectInstallTest, ALockedDependencyWithEditedGroupsKeepsTheLockedGroups) {
    ASSERT_EQ(install({"--no-reindex"}).exit_code, 0);
    // Only the groups of `a` change. Unlike an edited origin this is not refused, and the new
    // group does not reach skills.lock.
    write_manifest(local_dependency("a", "src/a", "\"tools\"") + local_dependency("b", "src/b", "\"docs\""));
    const ProgramResult result = install({"--lock", "--no-reindex"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("   Restored verified selections from skills.lock\n"), std::string::npos) << result.out;
    EXPECT_EQ(lock().find("tools"), std::string::npos) << lock();
}

TEST_F(ProjectInstallTest, OfflineAnUnlockedGitDependencyIsMissingWhileAnUnlockedLocalOneInstalls) {
    // No install has run here, so nothing is locked. The error names `remote` alone: the local `a`
    // can be read from disk without a network.
    write_manifest(local_dependency("a", "src/a") +
                   "\n[dependencies.remote]\norigin = { type = \"git\", url = \"git://127.0.0.1:9/none.git\" }\n");
    const ProgramResult missing = install({"--offline"});
    EXPECT_EQ(missing.err, "Error: Configuration error: offline installation is missing locked artifacts for: remote\n");
    EXPECT_EQ(missing.exit_code, 2);

    write_manifest(local_dependency("a", "src/a"));
    // --offline by itself also leaves indexing out, and reports it in the words used for
    // --no-reindex.
    const ProgramResult local = install({"--offline"});
    ASSERT_EQ(local.exit_code, 0) << local.err;
    EXPECT_EQ(local.out,
              "Installing skills...\n\n  [OK] Installed a\n\n[OK] Installation complete\n   Updated skills.lock\n"
              "   Indexing skipped: disabled by --no-reindex\n");
}

TEST_F(ProjectInstallTest, ALockedGitSkillInstallsAgainFromTheCacheWithTheDaemonStopped) {
    testing::GitRepos repos;
    testing::GitRepo& repo = repos.create("tools");
    const std::string commit = repo.commit({{"SKILL.md", skill_md("gitskill", "2.1.0")}});
    // Held by pointer so that the test can stop the daemon halfway, while the repositories and the
    // manifest that names its address stay.
    auto daemon = std::make_unique<testing::GitDaemon>(repos);
    write_manifest("\n[dependencies.gitskill]\norigin = { type = \"git\", url = \"" + daemon->url("tools") + "\" }\n");

    const ProgramResult online = install({"--no-reindex"});
    ASSERT_EQ(online.exit_code, 0) << online.err;
    // The lock holds the exact commit, which lets the later run ask for that content without
    // contacting the repository.
    EXPECT_NE(lock().find(commit), std::string::npos) << lock();

    daemon.reset();
    // With the installed copy gone and the daemon stopped, the content cache is what remains to
    // install from.
    fs::remove_all(project() / "skills");
    const ProgramResult offline = install({"--offline"});
    ASSERT_EQ(offline.exit_code, 0) << offline.err;
    EXPECT_EQ(offline.out,
              "Installing skills...\n\n  [OK] Installed gitskill\n\n[OK] Installation complete\n"
              "   Restored verified selections from skills.lock\n   Indexing skipped: disabled by --no-reindex\n");
    EXPECT_TRUE(fs::is_regular_file(project() / "skills/gitskill/SKILL.md"));
}

}  // namespace
}  // namespace plumewise::e2e
