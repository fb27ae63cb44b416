// The user's global skills run like a user: `skill add --global`, `skill update --global` and
// `project install --global` in a scratch home, with local skill folders and a git daemon.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// Each test gets a scratch home of its own, with the skill sources under src() and what plumewise
// installs under global(). Commands run from src(), so `./pdf` names the source folder.
class GlobalSkillsTest : public ::testing::Test {
protected:
    /// pdf depends on fonts beside it; sheets stands alone.
    GlobalSkillsTest() {
        write("src/pdf/SKILL.md", skill_md("pdf"));
        // The path is taken from pdf's own folder: src/pdf/../fonts is src/fonts.
        write("src/pdf/skill-project.toml", "[dependencies]\nfonts = { origin = { type = \"local\", path = \"../fonts\" } }\n");
        write("src/fonts/SKILL.md", skill_md("fonts"));
        write("src/sheets/SKILL.md", skill_md("sheets"));
    }

    fs::path src() const { return home_.home() / "src"; }
    // Tests that plant files straight in skills() spell this path as `.config/plumewise/...` for
    // write(), so the two must keep naming the same folder.
    fs::path global() const { return home_.config_home() / "plumewise"; }
    fs::path skills() const { return global() / "skills"; }
    std::string lock() const { return testing::read_file(global() / "global-skills.lock"); }
    // Replaces the file if it exists, which is how tests edit a skill. The temporary stream closes
    // at the end of its statement, so the content is written out before the next command starts.
    void write(const fs::path& relative, const std::string& content) const {
        const fs::path path = home_.home() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    // Puts --global ahead of the subcommand: add({"./pdf"}) makes `skill add ./pdf --no-reindex`,
    // and this turns it into `--global skill add ./pdf --no-reindex`.
    ProgramResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), "--global");
        return run_plumewise(home_, args, src());
    }
    ProgramResult add(std::vector<std::string> args) const {
        args.insert(args.begin(), {"skill", "add"});
        args.push_back("--no-reindex");
        return run(args);
    }
    ProgramResult update(std::vector<std::string> args) const {
        args.insert(args.begin(), {"skill", "update"});
        args.push_back("--no-reindex");
        return run(args);
    }
    ProgramResult install(std::vector<std::string> args) const {
        args.insert(args.begin(), {"project", "install"});
        return run(args);
    }
    // ASSERT_EQ leaves only this helper when it fails: the test is marked as failed but goes on,
    // so later failures may just follow from this one. fonts is installed too, as pdf's
    // dependency.
    void add_pdf() const {
        const ProgramResult added = add({"./pdf"});
        ASSERT_EQ(added.exit_code, 0) << added.err;
    }

    testing::ScratchHome home_;
};

TEST_F(GlobalSkillsTest, AddPreviewsThenInstallsARootWithItsDependency) {
    const ProgramResult preview = add({"./pdf", "--dry-run"});
    ASSERT_EQ(preview.exit_code, 0) << preview.err;
    // fonts is listed though only pdf was asked for, since the preview covers the dependency as
    // well.
    EXPECT_EQ(preview.out,
              "  \u2022 fonts: not installed -> 1.0.0 (change)\n  \u2022 pdf: not installed -> 1.0.0 (change)\n"
              "No changes were applied\n");
    EXPECT_FALSE(fs::exists(global() / "global-skills.lock"));
    EXPECT_FALSE(fs::exists(skills() / "pdf"));

    const ProgramResult added = add({"./pdf"});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    EXPECT_EQ(added.out, "Successfully added global skill(s): pdf\n");
    EXPECT_TRUE(fs::is_regular_file(skills() / "pdf/SKILL.md"));
    EXPECT_TRUE(fs::is_regular_file(skills() / "fonts/SKILL.md"));
    EXPECT_NE(lock().find("covered_roots = [\"pdf\"]"), std::string::npos) << lock();
    EXPECT_EQ(testing::tree_snapshot(global() / ".plumewise").count("recovery"), 0u);

    // pdf is already declared by now, so without --force this add would be refused instead of
    // finding that nothing changes.
    const ProgramResult satisfied = add({"./pdf", "--force", "--dry-run"});
    EXPECT_EQ(satisfied.out, "Selected global skills are already satisfied; no changes were applied\n");

    const ProgramResult json = add({"./sheets", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["scope"], "global");
    EXPECT_EQ(document["outcome"], "changed");
    EXPECT_EQ(document["diagnostics"], nlohmann::json::array());
    EXPECT_EQ(document["indexing"]["diagnostic"], "disabled by --no-reindex");
    ASSERT_EQ(document["targets"].size(), 1u);
    EXPECT_EQ(document["targets"][0]["id"], "sheets");
    EXPECT_EQ(document["targets"][0]["current_revision"], nullptr);
}

TEST_F(GlobalSkillsTest, AJsonAddListsTheDependenciesAsTargets) {
    const ProgramResult json = add({"./pdf", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const nlohmann::json document = nlohmann::json::parse(json.out);
    ASSERT_EQ(document["targets"].size(), 2u);
    EXPECT_EQ(document["targets"][0]["id"], "fonts");
    // A first install counts as a change in each of these respects; the array comparison also
    // fixes their order.
    EXPECT_EQ(document["targets"][0]["changes"],
              nlohmann::json::array({"origin changed", "resolved content changed", "dependency ownership changed",
                                     "groups changed"}));
    EXPECT_EQ(document["targets"][1]["id"], "pdf");
    EXPECT_EQ(document["resolution"]["source"], "cached");
}

TEST_F(GlobalSkillsTest, AddRefusesWhatTheLockCannotVouchForAndWhatIsAlreadyDeclared) {
    // Lands in skills()/pdf with no lock entry behind it, which makes it untracked even though its
    // text is the same as the source's.
    write(".config/plumewise/skills/pdf/SKILL.md", skill_md("pdf"));
    const ProgramResult untracked = add({"./pdf"});
    EXPECT_EQ(untracked.exit_code, 2);
    EXPECT_EQ(untracked.err,
              "Error: Configuration error: global destination 'pdf' contains untracked content; move or explicitly "
              "remove it before installation\n");
    // fonts had no obstacle of its own: one refused destination keeps the whole add from placing
    // it.
    EXPECT_FALSE(fs::exists(skills() / "fonts"));
    fs::remove_all(skills() / "pdf");

    add_pdf();
    const ProgramResult again = add({"./pdf"});
    EXPECT_EQ(again.exit_code, 2);
    EXPECT_EQ(again.err, "Error: Configuration error: Global skill 'pdf' is already declared; use --force to replace it\n");

    // A regrouped re-add places nothing, yet backs every folder up: a link inside one is refused.
    fs::create_symlink("/etc/hostname", skills() / "pdf/hostname");
    const std::string lock_before = lock();
    // --force gets past the refusal above for a declared skill, so that this add reaches the
    // backup.
    const ProgramResult linked = add({"./pdf", "--force", "--group", "docs"});
    EXPECT_EQ(linked.exit_code, 2);
    EXPECT_EQ(linked.err, "Error: Validation error: refusing to copy symlink: " + (skills() / "pdf/hostname").string() + "\n");
    EXPECT_EQ(lock(), lock_before);
}

TEST_F(GlobalSkillsTest, UpdateWithoutALockOrForADependencyOrAnEditedSkill) {
    const ProgramResult nothing = update({});
    EXPECT_EQ(nothing.exit_code, 0) << nothing.err;
    EXPECT_EQ(nothing.out, "[INFO] No global-skills.lock found. Run 'plumewise skill add --global <skill>' first.\n");
    const nlohmann::json empty = nlohmann::json::parse(update({"--json"}).out);
    EXPECT_EQ(empty["outcome"], "unchanged");
    // update() passes --no-reindex here as well, yet the diagnostic is not the one for that
    // option: with no lock the command stops earlier.
    EXPECT_EQ(empty["indexing"]["diagnostic"], "update did not reach indexing");

    add_pdf();
    const ProgramResult dependency = update({"fonts"});
    EXPECT_EQ(dependency.exit_code, 1);
    EXPECT_EQ(dependency.err, "Error: Validation error: Global skill 'fonts' is not a directly selected root\n");

    // Adding a file is enough to count as a modification; no installed file is altered. The update
    // below names no skill, yet it checks fonts, which is only a dependency.
    write(".config/plumewise/skills/fonts/notes.md", "my own notes\n");
    const ProgramResult edited = update({});
    EXPECT_EQ(edited.exit_code, 2);
    EXPECT_EQ(edited.err,
              "Error: Configuration error: Global update planning failed: fonts: installed content was modified; "
              "restore it before updating\n");
}

TEST_F(GlobalSkillsTest, UpdateRemovesADependencyNoLongerNeeded) {
    add_pdf();
    // This file held pdf's only dependency. src/fonts stays, so fonts is removed because no root
    // reaches it, not because its source is gone.
    fs::remove(src() / "pdf/skill-project.toml");
    write("src/pdf/SKILL.md", skill_md("pdf", "1.1.0"));

    // Must come before the real update, which leaves nothing to preview. Both print the same two
    // lines of changes.
    const ProgramResult check = update({"--check"});
    ASSERT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(check.out,
              "  \u2022 fonts: 1.0.0 -> removed (no longer reachable from a selected global root)\n"
              "  \u2022 pdf: 1.0.0 -> 1.1.0 (resolved content changed, dependency ownership changed)\n"
              "[INFO] No changes were applied\n");

    const ProgramResult result = update({});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "  \u2022 fonts: 1.0.0 -> removed (no longer reachable from a selected global root)\n"
              "  \u2022 pdf: 1.0.0 -> 1.1.0 (resolved content changed, dependency ownership changed)\n"
              "Updating global skills...\n\n  [OK] Updated pdf\n  [OK] Removed obsolete fonts\n\n"
              "[OK] Updated 1 global skill(s)\n   Removed 1 obsolete dependency skill(s)\n   Updated global-skills.lock\n");
    EXPECT_FALSE(fs::exists(skills() / "fonts"));
    EXPECT_EQ(lock().find("id = \"fonts\""), std::string::npos);
}

TEST_F(GlobalSkillsTest, InstallRestoresADeletedSkillFromTheLock) {
    testing::GitRepos repos;
    // 2.0.0 sets this copy apart from the local src/sheets, which has skill_md's default version;
    // finding it after the restore shows that the git skill came back.
    repos.create("sheets").commit({{"SKILL.md", skill_md("sheets", "2.0.0")}});
    // Built from repos and declared after it, so it is destroyed first and does not outlive the
    // repositories.
    const testing::GitDaemon daemon(repos);
    const ProgramResult added = add({daemon.url("sheets")});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    add_pdf();

    const ProgramResult satisfied = install({});
    ASSERT_EQ(satisfied.exit_code, 0) << satisfied.err;
    EXPECT_EQ(satisfied.out, "Global lock is already satisfied; no changes\n");

    // One of three installed skills (sheets, pdf and fonts) goes missing, hence the 1 in both
    // messages below.
    fs::remove_all(skills() / "sheets");
    // Taken after the deletion and over the whole global folder, so the comparison covers the lock
    // as well as the skills.
    const auto before = testing::tree_snapshot(global());
    const ProgramResult preview = install({"--dry-run"});
    EXPECT_EQ(preview.out, "1 global skill(s) would be restored from global-skills.lock\n");
    EXPECT_EQ(testing::tree_snapshot(global()), before);

    const ProgramResult restored = install({});
    ASSERT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_EQ(restored.out, "1 global skill(s) restored from global-skills.lock\n");
    EXPECT_NE(testing::read_file(skills() / "sheets/SKILL.md").find("2.0.0"), std::string::npos);

    // These skills were added without --group, and the filters show that they belong to `default`:
    // --only default still finds them, --without default leaves none.
    const nlohmann::json document = nlohmann::json::parse(install({"--json", "--only", "default"}).out);
    EXPECT_EQ(document["outcome"], "unchanged");
    EXPECT_EQ(document["targets"][0]["retained"], nlohmann::json::array({"verified content already installed"}));

    const ProgramResult nothing = install({"--without", "default"});
    EXPECT_EQ(nothing.exit_code, 0) << nothing.err;
    EXPECT_EQ(nothing.out, "No global skills matched the selected groups\n");
    EXPECT_EQ(install({"--only", "docs"}).err, "Error: Validation error: Unknown dependency group 'docs'\n");
}

TEST_F(GlobalSkillsTest, InstallRefusesBadDepthsAndFoldersItCannotVouchFor) {
    // The first element names its type because braced lists alone give the loop nothing to deduce
    // from. `--depth=-1` is one argument, which keeps the negative number joined to its option.
    for (const std::vector<std::string>& depth : {std::vector<std::string>{"--depth", "0"}, {"--depth=-1"}}) {
        const ProgramResult refused = install(depth);
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.err, "Error: Invalid depth value: Depth must be at least 1\n");
    }
    add_pdf();
    write(".config/plumewise/skills/pdf/notes.md", "an edit\n");
    fs::remove_all(skills() / "fonts");
    const ProgramResult edited = install({});
    EXPECT_EQ(edited.exit_code, 2);
    EXPECT_EQ(edited.err,
              "Error: Configuration error: installed global skill 'pdf' was modified; restore or remove local edits "
              "before changing managed state\n");
    // The edit in pdf stops the whole install: fonts stays missing, although its own restore had
    // nothing in its way.
    EXPECT_FALSE(fs::exists(skills() / "fonts"));
}

}  // namespace
}  // namespace plumewise::e2e
