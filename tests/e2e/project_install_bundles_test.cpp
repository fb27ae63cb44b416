// `project install` on a project with a bundle, run like a user: the bundle archive made by
// `bundle build` and added with `bundle add`, two of its members replaced by personal overrides,
// then the skills folder lost, an override source lost or edited, or the cached archive swapped.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// Checks what `project install` restores or refuses once a project with a bundle is damaged. The
// fixture builds the team's archive, adds it to a project that also has a local skill `a`,
// overrides two members and installs once, so each test starts with a complete lock and skills
// folder. A test then removes or changes something on disk, installs again and compares the output
// with the restored files or with a snapshot of the whole project. The order of the members
// counts: lint is handled before style-guide, which the failing-override test relies on.
const std::vector<std::string> kMembers = {"code-review", "lint", "style-guide"};
// Relative to the project. The id and version in the name have to agree with those in
// bundle_manifest, or the swapped archive lands beside the one the lock refers to.
const std::string kCachedArchive = ".plumewise/bundles/payments-team-1.2.0.zip";

// Names each member twice: in a table of its own, such as [bundle.members.lint] with overridable =
// true, and as a local dependency at skills/lint. The second loop is separate because the
// dependency lines must all follow the one [dependencies] header.
std::string bundle_manifest() {
    std::string text = "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"payments-team\"\nversion = \"1.2.0\"\n";
    for (const std::string& id : kMembers) {
        text += "\n[bundle.members." + id + "]\noverridable = " + (id == "code-review" ? "false" : "true") + "\n";
    }
    text += "\n[dependencies]\n";
    for (const std::string& id : kMembers) {
        text += id + " = { origin = { type = \"local\", path = \"skills/" + id + "\" } }\n";
    }
    return text + "\n[tool.plumewise]\nskills_directory = \"skills\"\n";
}

// Keeps the team's text whole and adds a line, so an override is the same skill with another
// digest, and a test can tell which of the two was restored.
std::string my_skill_md(const std::string& id) { return skill_md(id) + "The way I like it.\n"; }

class ProjectInstallBundlesTest : public ::testing::Test {
protected:
    // The steps build on one another: the archive must exist before `bundle add`, and the lock and
    // member folders before override_member changes them. Failures are reported with EXPECT
    // because GoogleTest's ASSERT macros return from the function, which a constructor does not
    // allow; a test body therefore still runs after a failed setup.
    ProjectInstallBundlesTest() {
        for (const std::string& id : kMembers) write("team/skills/" + id + "/SKILL.md", skill_md(id));
        write("team/skill-project.toml", bundle_manifest());
        build_team();
        write("proj/src/a/SKILL.md", skill_md("a"));
        write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n"
                                         "[dependencies.a]\norigin = { type = \"local\", path = \"src/a\" }\n");
        const ProgramResult added =
            run_plumewise(home_, {"bundle", "add", (home_.home() / "team/payments-team-1.2.0.zip").string(), "--no-reindex"},
                          project());
        EXPECT_EQ(added.exit_code, 0) << added.err;
        for (const std::string id : {"lint", "style-guide"}) override_member(id);
        const ProgramResult installed = install({"--no-reindex"});
        EXPECT_EQ(installed.exit_code, 0) << installed.err;
    }

    fs::path project() const { return home_.home() / "proj"; }
    fs::path source(const std::string& id) const { return home_.home() / "mine" / id; }
    // Starts at the home, so that it can fill team/, mine/ and proj/ alike, while `read` starts at
    // the project. The stream is a temporary that closes at the end of its statement, so the next
    // command finds the full text.
    void write(const fs::path& relative, const std::string& content) const {
        const fs::path path = home_.home() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string read(const fs::path& relative) const { return testing::read_file(project() / relative); }
    void build_team() const {
        const ProgramResult built = run_plumewise(home_, {"bundle", "build"}, home_.home() / "team");
        EXPECT_EQ(built.exit_code, 0) << built.err;
    }
    /// Declares and locks a personal override of `id`, its folder holding the override, as the
    /// user's own override of the member leaves the project.
    void override_member(const std::string& id) const {
        write("mine/" + id + "/SKILL.md", my_skill_md(id));
        // Appending is enough, since a new table header ends the table before it. The stream
        // closes with this statement, before any command reads the manifest.
        std::ofstream(project() / "skill-project.toml", std::ios::app)
            << "\n[overrides." << id << "]\norigin = \"" << source(id).string() << "\"\n";
        // Loading, adding and saving keeps whatever the lock already holds. The digest is taken
        // from the source folder as it is now, so a later edit there no longer matches it.
        core::lock::ProjectLock lock = core::lock::ProjectLock::load(project() / "skills.lock");
        lock.overrides.push_back(
            {.id = id, .origin = source(id).string(), .digest = core::model::content_digest_v2(source(id))});
        lock.save(project() / "skills.lock");
        // The bundle's copy has to go first: a recursive fs::copy without an overwrite option
        // fails on a SKILL.md that already exists.
        fs::remove_all(project() / "skills" / id);
        fs::copy(source(id), project() / "skills" / id, fs::copy_options::recursive);
    }
    ProgramResult install(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"project", "install"});
        return run_plumewise(home_, args, project());
    }

    testing::ScratchHome home_;
};

TEST_F(ProjectInstallBundlesTest, AfterTheSkillsFolderIsLostTheMembersAndOverridesComeBack) {
    const std::string restored = "  [OK] Restored bundle payments-team@1.2.0\n";
    const std::string installed_a = "  [OK] Installed a\n\n[OK] Installation complete\n";
    const std::string indexing = "   Indexing skipped: disabled by --no-reindex\n";
    // a was locked by the first install, so every run serves it from skills.lock.
    const std::string lock_line = "   Restored verified selections from skills.lock\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--no-reindex"}, std::vector<std::string>{"--lock", "--no-reindex"}}) {
        SCOPED_TRACE(args.front());
        fs::remove_all(project() / "skills");
        const ProgramResult result = install(args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // The whole output is compared. The bundle has a line of its own before `a`, while the two
        // overrides come back without being mentioned; only the file checks below show them.
        EXPECT_EQ(result.out, "Installing skills...\n\n" + restored + installed_a + lock_line + indexing);
        EXPECT_EQ(read("skills/code-review/SKILL.md"), skill_md("code-review"));
        EXPECT_EQ(read("skills/lint/SKILL.md"), my_skill_md("lint"));
        EXPECT_EQ(read("skills/style-guide/SKILL.md"), my_skill_md("style-guide"));
        EXPECT_EQ(read("skills/a/SKILL.md"), skill_md("a"));
    }
    // With everything in place, nothing of the bundle needs restoring.
    const ProgramResult again = install({"--no-reindex"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, "Installing skills...\n\n" + installed_a + lock_line + indexing);
}

TEST_F(ProjectInstallBundlesTest, AnOverrideThatCannotBeRestoredLeavesTheProjectAsItWas) {
    struct Case {
        std::string name;
        std::function<void()> breakage;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"edited", [&] { write("mine/style-guide/SKILL.md", my_skill_md("style-guide") + "Edited since.\n"); },
         "Personal override 'style-guide' no longer matches its locked digest"},
        {"deleted", [&] { fs::remove_all(source("style-guide")); },
         "Personal override 'style-guide' source is unavailable: " + source("style-guide").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bundle restores code-review and the lint override is copied before style-guide fails.
        for (const std::string& id : kMembers) fs::remove_all(project() / "skills" / id);
        c.breakage();
        // Taken after the members are removed and the source is broken, so equality means that
        // code-review and lint, put back before the failure, are gone again. The override sources
        // lie in mine/, outside the snapshot.
        const auto before = testing::tree_snapshot(project());
        const ProgramResult refused = install({"--no-reindex"});
        EXPECT_EQ(refused.err, "Error: Invalid operation: " + c.error + "\n");
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_EQ(testing::tree_snapshot(project()), before);
    }
}

TEST_F(ProjectInstallBundlesTest, WithTheLockACachedArchiveThatIsNotTheLockedReleaseIsRefused) {
    // The id and version stay the same, so the new archive gets the old file name while its
    // content differs from what the lock recorded.
    write("team/skills/code-review/SKILL.md", skill_md("code-review") + "Rebuilt under the same version.\n");
    build_team();
    fs::copy_file(home_.home() / "team/payments-team-1.2.0.zip", project() / kCachedArchive,
                  fs::copy_options::overwrite_existing);
    // The skills folder is left complete in this test: no member needs restoring, and with --lock
    // the cached archive is checked all the same.
    const auto before = testing::tree_snapshot(project());
    const ProgramResult refused = install({"--lock"});
    EXPECT_EQ(refused.err,
              "Error: Validation error: Locked bundle 'payments-team@1.2.0' does not match its cached artifact\n");
    EXPECT_EQ(refused.out, "Installing skills...\n\n");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(testing::tree_snapshot(project()), before);
}

}  // namespace
}  // namespace plumewise::e2e
