/*
 * Checks that a project's git revision and its changed state are read from the project itself, and
 * that nothing is reported when they cannot be determined. Real repositories are built in a
 * scratch directory with the installed git; one test puts a small shell script in its place.
 * Environment changes are scoped, and their place matters because building a repository needs the
 * normal PATH.
 */
#include "plumewise/agents/evals/artifacts/skill_revision.hpp"

#include <gtest/gtest.h>

#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/testing/golden.hpp"
#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::artifacts {
namespace {

namespace fs = std::filesystem;

// A repository with one commit, made by the real git program without user configuration.
fs::path committed_repository(const testing::ScratchDir& dir, const std::string& name) {
    const fs::path repo = dir.path() / name;
    dir.write(name + "/SKILL.md", "# " + name + "\n");
    // The child gets just these variables. HOME points into the scratch directory and the system
    // configuration is switched off, so personal git settings cannot affect the commit.
    const testing::Environment env = {{"PATH", std::getenv("PATH")}, {"HOME", dir.path().string()},
                                      {"GIT_CONFIG_NOSYSTEM", "1"}};
    // The identity is passed on the command line because git refuses to commit without one and
    // there is no configuration to supply it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"init", "-q"}, {"add", "."},
          {"-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "-m", "one"}}) {
        std::vector<std::string> argv = {"git", "-C", repo.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto result = testing::run_program({.argv = argv, .env = env});
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
    return repo;
}

// A full SHA-1 object name is 40 lowercase hexadecimal digits.
bool is_hex_revision(const std::string& text) {
    return text.size() == 40 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(SkillRevision, ReportsTheProjectsOwnRevisionAndWhetherItChanged) {
    testing::ScratchDir dir;
    const fs::path project = committed_repository(dir, "project");
    const fs::path other = committed_repository(dir, "other");

    const auto clean = skill_revision(project);
    ASSERT_TRUE(clean);
    EXPECT_TRUE(is_hex_revision(clean->git_sha)) << clean->git_sha;
    EXPECT_FALSE(clean->dirty);
    {
        // Git obeys GIT_DIR ahead of its own search, even when -C names another folder. Hooks set
        // it, so an inherited value could otherwise report the wrong repository.
        const testing::ScopedEnv outer("GIT_DIR", (other / ".git").string());
        const auto seen = skill_revision(project);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->git_sha, clean->git_sha) << "another repository's GIT_DIR is not followed";
    }
    // The tracked file is edited but not committed: the state becomes dirty while the revision
    // stays the same.
    dir.write("project/SKILL.md", "# edited\n");
    const auto edited = skill_revision(project);
    ASSERT_TRUE(edited);
    EXPECT_TRUE(edited->dirty);
    EXPECT_EQ(edited->git_sha, clean->git_sha);
}

TEST(SkillRevision, GivesNothingWithoutARepositoryOrWithoutGit) {
    testing::ScratchDir dir;
    EXPECT_FALSE(skill_revision(dir.path()));
    EXPECT_FALSE(git_output(dir.path(), "rev-parse", "HEAD"));

    const fs::path project = committed_repository(dir, "project");
    ASSERT_TRUE(git_output(project, "rev-parse", "HEAD"));
    // Set after the repository is built, because that step needs git. The folder does not exist,
    // so no program is found through PATH.
    const testing::ScopedEnv no_git("PATH", (dir.path() / "empty-bin").string());
    EXPECT_FALSE(git_output(project, "rev-parse", "HEAD"));
    EXPECT_FALSE(skill_revision(project));
}

TEST(SkillRevision, ARevisionThatIsNotWholeLeavesBothKeysOut) {
    testing::ScratchDir dir;
    // A stand-in git that answers rev-parse with 39 hexadecimal digits.
    const fs::path bin = dir.path() / "bin";
    // The third argument is the subcommand, after -C and the folder. Other subcommands print
    // nothing and succeed, so the short revision is what makes the result unusable.
    dir.write("bin/git", "#!/bin/sh\n[ \"$3\" = rev-parse ] && echo 0123456789abcdef0123456789abcdef0123456\nexit 0\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    const testing::ScopedEnv stand_in("PATH", bin.string());
    // The raw output comes back with its newline and without a length check; the check on the
    // digits belongs to skill_revision.
    EXPECT_EQ(git_output(dir.path(), "rev-parse", "HEAD"), "0123456789abcdef0123456789abcdef0123456\n");
    EXPECT_FALSE(skill_revision(dir.path()));

    SummaryResult summary{.agent = "claude", .run_dir = "/runs/claude", .skill_project_root = "/project"};
    // This mirrors how a caller fills the summary: without a revision both fields stay unset, and
    // the golden file shows neither key.
    if (const auto revision = skill_revision(dir.path())) {
        summary.skill_git_sha = revision->git_sha;
        summary.skill_dirty = revision->dirty;
    }
    testing::expect_golden(summary_to_json(summary), "eval_summary_without_revision.json");
}

}  // namespace
}  // namespace plumewise::agents::evals::artifacts
