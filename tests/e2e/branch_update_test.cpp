// Forty skills of one repository tracking its main branch: a commit upstream that changes three
// of them is three content changes, three updated skills and three changed lock entries; the
// others keep their locked commit, which a clean clone with an empty cache restores byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "skill_repository_fixture.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

/// The skills the upstream commit changes.
const std::set<std::string> kChangedSkills = {"changelog", "pdf", "xlsx"};

/// The lock's skill entries, each as its text, by id.
std::map<std::string, std::string> lock_entries(const std::string& lock) {
    // Cuts the text at each marker; the last entry runs to the end of the file. The first `id = "`
    // in an entry is taken as its id, and the 6 skips those six characters. Entries with the same
    // id would collapse into one, so a count of 40 also shows that the ids are distinct.
    std::map<std::string, std::string> entries;
    const std::string marker = "[[skills]]";
    for (std::size_t at = lock.find(marker); at != std::string::npos;) {
        const std::size_t next = lock.find(marker, at + marker.size());
        const std::string entry = lock.substr(at, next == std::string::npos ? std::string::npos : next - at);
        const std::size_t id = entry.find("id = \"") + 6;
        entries[entry.substr(id, entry.find('"', id) - id)] = entry;
        at = next;
    }
    return entries;
}

/// The ids whose entries differ between two locks.
std::set<std::string> changed_entries(const std::string& before, const std::string& after) {
    const std::map<std::string, std::string> old_entries = lock_entries(before);
    std::set<std::string> changed;
    // Walks the newer lock, so an id that is new there counts as changed, while one that exists
    // only in `before` is not reported.
    for (const auto& [id, entry] : lock_entries(after)) {
        const auto old = old_entries.find(id);
        if (old == old_entries.end() || old->second != entry) changed.insert(id);
    }
    return changed;
}

/// The ids of the plan lines labelled "(`label`)".
std::set<std::string> labelled(const std::string& out, const std::string& label) {
    std::set<std::string> ids;
    // The bullet takes three bytes in UTF-8 and the space one, so ids start at offset 4. For a
    // line starting "• pdf:" the colon is at 7, and 7 - 4 = 3 characters give `pdf`.
    const std::string bullet = "\u2022 ";
    for (std::size_t at = out.find(bullet); at != std::string::npos; at = out.find(bullet, at + 1)) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        // Matching the opening parenthesis as well makes the whole label count, so a label never
        // matches as the tail of a longer one.
        if (line.ends_with("(" + label + ")")) ids.insert(line.substr(bullet.size(), line.find(':') - bullet.size()));
    }
    return ids;
}

// Holds a project with one dependency per fixture skill, all on the same repository and branch and
// differing in name and folder, so a single upstream commit concerns each of them. The constructor
// only writes the manifest; a test has to commit to the repository before it installs.
class BranchUpdateTest : public ::testing::Test {
protected:
    BranchUpdateTest() {
        std::string manifest = kProjectManifest + "\n[dependencies]\n";
        for (const std::string& name : fixture_skill_names()) {
            manifest += name + " = { origin = { type = \"git\", url = \"" + daemon_.url("team-skills") +
                        "\", ref = { branch = \"main\" }, subdir = \"" + fixture_skill_folder(name) + "\" } }\n";
        }
        write_text(project() / "skill-project.toml", manifest);
    }

    fs::path project() const { return home_.home() / "proj"; }
    // Expects success and returns the output for further checks. `args` needs at least two words
    // because the failure message prints both; an empty `where` stands for the project folder.
    ProgramResult ok(std::vector<std::string> args, const fs::path& where = {}) const {
        ProgramResult result = run_plumewise(home_, args, where.empty() ? project() : where);
        EXPECT_EQ(result.exit_code, 0) << args[0] << " " << args[1] << "\n" << result.out << result.err;
        return result;
    }
    // Reads the file anew on each call, so a test that compares states has to keep the earlier
    // text itself.
    std::string lock() const { return testing::read_file(project() / "skills.lock"); }

    // The order matters: `repo_` refers into `repos_`, and `daemon_` is built from `repos_` and is
    // destroyed before it. The constructor's body can use the daemon's address because the members
    // are ready by then.
    testing::ScratchHome home_;
    testing::GitRepos repos_;
    testing::GitRepo& repo_ = repos_.create("team-skills");
    testing::GitDaemon daemon_{repos_};
};

TEST_F(BranchUpdateTest, ACommitThatChangesThreeSkillsUpdatesThoseThreeAndTheRestRestoreFromTheirLockedCommit) {
    const std::string first = repo_.commit(skill_repository_files());
    ok({"project", "install", "--no-reindex"});
    const std::string installed_lock = lock();
    ASSERT_EQ(lock_entries(installed_lock).size(), 40U);

    // Kept for later: the same texts are looked for in the installed SKILL.md files after the
    // update.
    std::map<std::string, std::string> bodies;
    for (const std::string& name : kChangedSkills) bodies[name] = "The second text of " + name + ".";
    const std::string second = repo_.commit(skill_repository_files(bodies), "change three skills");
    ASSERT_NE(second, first);

    // The check and the dry run come before the real update, while the three changes are still
    // pending. 40 - 3 = 37 skills are left unchanged, and the lock must keep its text.
    const ProgramResult check = ok({"skill", "update", "--check"});
    EXPECT_EQ(labelled(check.out, "content change"), kChangedSkills) << check.out;
    EXPECT_EQ(labelled(check.out, "unchanged").size(), 37U) << check.out;
    EXPECT_EQ(lock(), installed_lock);

    const nlohmann::json preview = nlohmann::json::parse(ok({"skill", "update", "--dry-run", "--json"}).out);
    std::set<std::string> changed_targets;
    for (const nlohmann::json& target : preview["targets"]) {
        // Anything other than `unchanged` is collected, so an unexpected outcome for another skill
        // also breaks the comparison below.
        if (target["outcome"] != "unchanged") changed_targets.insert(target["id"].get<std::string>());
        if (target["outcome"] == "unchanged") EXPECT_EQ(target["changes"], nlohmann::json::array()) << target.dump();
    }
    EXPECT_EQ(changed_targets, kChangedSkills);

    const ProgramResult update = ok({"skill", "update", "--no-reindex"});
    EXPECT_EQ(labelled(update.out, "content change"), kChangedSkills) << update.out;
    EXPECT_NE(update.out.find("[OK] Updated 3 skill(s)\n"), std::string::npos) << update.out;
    EXPECT_EQ(changed_entries(installed_lock, lock()), kChangedSkills);
    for (const auto& [id, entry] : lock_entries(lock())) {
        SCOPED_TRACE(id);
        // The branch has moved to `second` for all forty, but the 37 untouched skills must stay
        // locked to `first`; only a skill whose content changed takes the new commit.
        EXPECT_NE(entry.find(kChangedSkills.contains(id) ? second : first), std::string::npos) << entry;
    }
    for (const std::string& name : kChangedSkills) {
        EXPECT_NE(testing::read_file(project() / "skills" / name / "SKILL.md").find(bodies[name]), std::string::npos);
    }

    // A second check finds nothing to do: the three updated skills join the other 37 as unchanged.
    const ProgramResult again = ok({"skill", "update", "--check"});
    EXPECT_EQ(labelled(again.out, "content change"), std::set<std::string>{}) << again.out;
    EXPECT_EQ(labelled(again.out, "unchanged").size(), 40U) << again.out;

    // Upstream moves on once more; a clean clone with an empty cache restores the locked bytes.
    repo_.commit(skill_repository_files({{"pdf", "A third text."}, {"docx", "A third text."}}));
    // At this point pdf is locked to `second` and docx to `first`, while the branch holds a third
    // text for both. A restore that followed the branch instead of the lock would differ in these
    // two folders.
    const fs::path clone = home_.home() / "clone";
    fs::create_directories(clone);
    // Only the manifest and the lock are copied, so every skill folder in the clone has to come
    // from the install.
    for (const std::string name : {"skill-project.toml", "skills.lock"}) fs::copy_file(project() / name, clone / name);
    // Without this the install could take the content from the cache and would not show that the
    // locked commits can still be fetched.
    fs::remove_all(home_.cache_home() / "plumewise");
    ok({"project", "install", "--lock", "--no-reindex"}, clone);
    for (const std::string& name : fixture_skill_names()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testing::tree_snapshot(clone / "skills" / name), testing::tree_snapshot(project() / "skills" / name));
    }
    // Restoring must not rewrite the lock, even though the branch has moved on.
    EXPECT_EQ(testing::read_file(clone / "skills.lock"), lock());
}

// A global skill kept in a folder of its repository: a commit that changes only the README
// beside it leaves the skill and its lock entry as they were.
TEST(GlobalBranchUpdate, ACommitBesideTheSkillLeavesItUnchanged) {
    testing::ScratchHome home;
    testing::GitRepos repos;
    testing::GitRepo& repo = repos.create("solo");
    const testing::GitDaemon daemon(repos);
    const std::string first = repo.commit(merged_files({fixture_skill("solo", "solo", "The solo text."),
                                                        {{"README.md", "# Solo\n"}}}));
    // Puts `--global` before the command words and `--no-reindex` after them, working on its own
    // copy of the arguments.
    const auto global = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "--global");
        args.push_back("--no-reindex");
        return run_plumewise(home, args);
    };
    ASSERT_EQ(global({"skill", "add", daemon.url("solo")}).exit_code, 0);
    const fs::path lock_file = home.config_home() / "plumewise" / "global-skills.lock";
    const std::string locked = testing::read_file(lock_file);
    // Stops here if the first commit is not in the lock, since the final comparison would then say
    // nothing about the locked commit.
    ASSERT_NE(locked.find(first), std::string::npos) << locked;

    // Moves the branch on without touching the skill's folder, so the newest commit differs from
    // the locked one while the skill's content does not.
    repo.commit({{"README.md", "# Solo\n\nNow with a longer readme.\n"}});
    const ProgramResult check = global({"skill", "update", "--check"});
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(check.out.find("resolved content changed"), std::string::npos) << check.out;
    const ProgramResult update = global({"skill", "update"});
    EXPECT_EQ(update.exit_code, 0) << update.err;
    EXPECT_EQ(update.out.find("[OK] Updated solo"), std::string::npos) << update.out;
    // Equal text means that the entry still names `first`: a newer commit alone is no reason to
    // rewrite the lock.
    EXPECT_EQ(testing::read_file(lock_file), locked);
}

}  // namespace
}  // namespace plumewise::e2e
