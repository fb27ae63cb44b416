/*
 * Exercises fetching a skill from a git remote, with a daemon serving a repository made for the
 * test. Each test fetches through the fixture, then checks the returned skill or error, mostly
 * together with what is left in the cache. A first fetch resolves the ref, clones into a workspace
 * and publishes the tree under its commit id, and later fetches can be answered from that entry.
 * Withdrawing the repository's export in the middle of a test makes the remote fail, which tells
 * answers from the cache apart from answers from git.
 */
#include <gtest/gtest.h>

#include "../logging/captured_stderr.hpp"
#include "../model/service_error_text.hpp"
#include "fetch_test_support.hpp"
#include "plumewise/core/cache/cache_index_files.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/testing/git_repos.hpp"

namespace plumewise::core::install {
namespace {

namespace fs = std::filesystem;
using core::test::CapturedStderr;
using core::test::service_error_text;
using plumewise::testing::GitDaemon;
using plumewise::testing::GitRepo;
using plumewise::testing::GitRepos;
using plumewise::testing::ScratchDir;
using test::names_in;

class FetchGitTest : public ::testing::Test {
protected:
    // repo_ refers into repos_ and daemon_ is built from it, so repos_ must stay declared before
    // both: members are constructed in declaration order.
    FetchGitTest() : repo_(repos_.create("skills")) {
        logging::init_logging(false);
        commit_ = repo_.commit({{"tools/a/SKILL.md", test::skill_md("a", "1.2.0")},
                                {"tools/b/SKILL.md", test::skill_md("b")}});
        // The daemon runs with Exports::Marked, so this mark decides whether the repository is
        // served. Tests clear it to make the remote fail.
        repo_.set_exported(true);
    }

    fs::path cache() const { return scratch_.path() / "cache"; }
    std::string url() const { return daemon_.url("skills"); }
    placement::FetchedSkill fetch(model::GitRef ref, std::optional<fs::path> subdir = "tools/a") {
        return fetch_origin_to_cache(test::fetch_context(cache(), scratch_.path()), model::GitOrigin{url(), ref, subdir});
    }

    ScratchDir scratch_;
    GitRepos repos_;
    GitRepo& repo_;
    GitDaemon daemon_{repos_, GitDaemon::Exports::Marked};
    std::string commit_;
};

TEST_F(FetchGitTest, ABranchIsClonedPublishedWithoutGitAndRecorded) {
    const placement::FetchedSkill a = fetch(model::GitRef::branch("main"));

    EXPECT_EQ(a.skill_dir, a.workspace.path() / "tools/a");
    EXPECT_EQ(a.resolved.commit_hash, commit_);
    EXPECT_EQ(a.resolved.version, "1.2.0");
    EXPECT_FALSE(fs::exists(a.workspace.path() / ".git"));
    EXPECT_EQ(names_in(cache() / "git"), std::vector<std::string>{commit_});
    // The published entry holds the tree alone, so its top level is just "tools".
    EXPECT_EQ(names_in(cache() / "git" / commit_), std::vector<std::string>{"tools"});
    EXPECT_EQ(cache::GitResolutions::load(cache()).lookup(url(), "branch:main")->sha, commit_);

    // Another subdirectory of the same commit comes from the same entry.
    const placement::FetchedSkill b = fetch(model::GitRef::branch("main"), "tools/b");
    EXPECT_EQ(b.resolved.version, "1.0.0");
    EXPECT_EQ(names_in(cache() / "git"), std::vector<std::string>{commit_});

    // The commit is cached by now, yet a subdirectory it lacks is still reported in the words used
    // for a clone.
    EXPECT_EQ(service_error_text([&] { fetch(model::GitRef::branch("main"), "tools/c"); }),
              "Invalid operation: Specified subdirectory 'tools/c' does not exist in cloned repository");
}

TEST_F(FetchGitTest, AnUnreachableRemoteFallsBackOnTheRecordedResolution) {
    fetch(model::GitRef::default_branch());
    // The default branch is recorded under "HEAD", a named one under "branch:" plus its name. The
    // record is read before the second fetch because the expected warning quotes its time.
    const cache::GitResolution recorded = *cache::GitResolutions::load(cache()).lookup(url(), "HEAD");
    repo_.set_exported(false);

    CapturedStderr captured;
    const placement::FetchedSkill fetched = fetch(model::GitRef::default_branch());
    const std::string text = captured.text();

    EXPECT_EQ(fetched.resolved.commit_hash, commit_);
    // With the commit already published, the skill is used inside the cache entry and not in a
    // workspace.
    EXPECT_EQ(fetched.skill_dir, cache() / "git" / commit_ / "tools/a");
    // The underlying error text stands between head and tail and is not fixed by this test, so the
    // two parts are searched for separately.
    const std::string head = "could not resolve the latest commit for '" + url() + "' (Failed to resolve ref for " + url();
    const std::string tail = "); using the resolution cached on " + time::format_utc_display(recorded.resolved_at) +
                             " instead: " + commit_;
    EXPECT_NE(text.find(head), std::string::npos) << text;
    EXPECT_NE(text.find(tail), std::string::npos) << text;

    // A ref resolved never before has nothing to fall back on: the remote's own error.
    const std::string error = service_error_text([&] { fetch(model::GitRef::branch("other")); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind("Failed to resolve ref for " + url() + ": ", 0), 0u) << error;
}

TEST_F(FetchGitTest, CommitRefs) {
    // main moves on to 2.0.0, so commit_ is no longer its tip, and 1.2.0 below shows that the
    // named commit was taken.
    repo_.commit({{"tools/a/SKILL.md", test::skill_md("a", "2.0.0")}});

    // An older commit: a full clone checked out detached.
    const placement::FetchedSkill older = fetch(model::GitRef::commit(commit_));
    EXPECT_EQ(older.resolved.version, "1.2.0");
    EXPECT_EQ(older.resolved.commit_hash, commit_);
    EXPECT_EQ(cache::GitResolutions::load(cache()).lookup(url(), "commit:" + commit_)->sha, commit_);

    // Cached now: no git runs at all, so an unreachable remote does not matter.
    repo_.set_exported(false);
    EXPECT_EQ(fetch(model::GitRef::commit(commit_)).resolved.version, "1.2.0");

    // No commit text other than a full id reaches the cache or git, not even with an entry cached.
    for (const std::string text : {"abcdef012345", ".", "..", "--upload-pack=x", ""}) {
        // Joined to a path, "." and ".." would name the cache's git folder or its parent, and
        // "--upload-pack=x" has the form of a git option, so the text must be checked before
        // either use.
        EXPECT_EQ(service_error_text([&] { fetch(model::GitRef::commit(text)); }),
                  "Validation error: git commit must be a 40- or 64-character hexadecimal object ID")
            << text;
    }
}

TEST_F(FetchGitTest, ARecordedResolutionThatIsNoCommitIsNotUsed) {
    fetch(model::GitRef::branch("main"));
    // The commit's entry is still in the cache, but the record now gives "." in place of its id. A
    // recorded value therefore has to pass the same check as a commit named by the caller.
    cache::GitResolutions::record(cache(), url(), "branch:main", ".");
    repo_.set_exported(false);  // offline: only the recorded resolution could answer

    EXPECT_EQ(service_error_text([&] { fetch(model::GitRef::branch("main")); }),
              "Validation error: git commit must be a 40- or 64-character hexadecimal object ID");
}

TEST_F(FetchGitTest, ARepositoryWhoseSkillFileIsALinkIsRefusedBeforeReading) {
    // A well-formed skill file outside the repository: reading through a link to it would succeed,
    // so the expected error can come only from noticing the link.
    const fs::path secret = scratch_.write("secret/SKILL.md", test::skill_md("secret"));
    // Reading /dev/zero never reaches an end, so the refusal has to come before the first read.
    repo_.commit_link("tools/zero/SKILL.md", "/dev/zero");
    repo_.commit_link("tools/outside/SKILL.md", secret);
    // SKILL.md is a plain file here, which leaves the linked skill-project.toml as the cause of
    // the refusal.
    repo_.commit({{"tools/manifest/SKILL.md", test::skill_md("manifest")}});
    repo_.commit_link("tools/manifest/skill-project.toml", secret);

    // The first fetch clones; the tree is published with its links as links, and the later ones,
    // from the cache, refuse in the same words.
    for (const char* linked : {"tools/zero/SKILL.md", "tools/outside/SKILL.md", "tools/manifest/skill-project.toml",
                               "tools/zero/SKILL.md"}) {
        const fs::path subdir = fs::path(linked).parent_path();
        const std::string error = service_error_text([&] { fetch(model::GitRef::branch("main"), subdir); });
        EXPECT_EQ(error.rfind("IO error: refusing to read symlink: ", 0), 0u) << error;
        // The folder in front differs between a workspace and the cache entry, so only the end of
        // the path is compared.
        EXPECT_TRUE(error.ends_with(linked)) << error;
    }
    // A refused fetch still publishes the tree: all four share one entry, named by the tip of main
    // after the commits above.
    EXPECT_EQ(names_in(cache() / "git"), std::vector<std::string>{repo_.rev("main")});
    EXPECT_EQ(fs::read_symlink(cache() / "git" / repo_.rev("main") / "tools/outside/SKILL.md"), secret);
}

}  // namespace
}  // namespace plumewise::core::install
