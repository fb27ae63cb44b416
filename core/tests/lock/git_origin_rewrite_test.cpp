/*
 * Exercises the rewriting of git origins whose URL is a GitHub tree page into a repository URL, a
 * ref and a subdirectory. parse_lock_tree_url splits the URL, and migrate_lock_git_origins applies
 * the split to the entries in place, weighing it against the ref and subdirectory already
 * recorded. Notices about rewrites are remembered for the whole process, so the test that counts
 * them needs identifiers that no earlier test has rewritten.
 */
#include "plumewise/core/lock/git_origin_rewrite.hpp"

#include <gtest/gtest.h>

#include "../logging/captured_stderr.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/logging/logging.hpp"

namespace plumewise::core::lock {
namespace {

ProjectLockedSkillEntry entry_with(std::string id, model::Origin origin) {
    ProjectLockedSkillEntry entry;
    entry.id = std::move(id);
    entry.origin = std::move(origin);
    return entry;
}

// The URL alone cannot tell whether the branch is feature or feature/x, and the combination cases
// below turn on that ambiguity.
constexpr std::string_view kTreeUrl = "https://github.com/owner/repo/tree/feature/x/skills/lint";

// The parser reads the segment after "tree" as the ref and the rest as the subdirectory.
const TreeUrlParts kParts{.repository_url = "https://github.com/owner/repo.git",
                          .ref = model::GitRef::branch("feature"),
                          .subdir = "x/skills/lint",
                          .tree_path = "feature/x/skills/lint"};

TEST(GitOriginRewrite, ParsesGitHubTreeUrlsOnly) {
    EXPECT_EQ(parse_lock_tree_url(kTreeUrl), kParts);
    // Forty hexadecimal digits make the segment a commit instead of a branch, and the hash comes
    // back in lower case. With nothing after it, the subdirectory is absent, not an empty path.
    const std::string commit(40, 'C');
    const auto pinned = parse_lock_tree_url("https://github.com/owner/repo/tree/" + commit);
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->ref, model::GitRef::commit(std::string(40, 'c')));
    EXPECT_EQ(pinned->subdir, std::nullopt);
    for (std::string_view url : {"https://github.com/owner/repo.git", "https://git.example/o/r/tree/main/x",
                                 "https://github.com/owner/repo/tree/feat%2Fx/a", "not a url"})
        EXPECT_FALSE(parse_lock_tree_url(url)) << url;
}

TEST(GitOriginRewrite, CombinesTheRecordedRefAndSubdirWithTheTreeUrl) {
    struct Case {
        model::GitRef ref;
        std::optional<std::filesystem::path> subdir;
        model::GitOrigin expected;
    };
    const std::string repo = kParts.repository_url;
    // A default ref takes the parser's branch. A recorded branch or tag that begins the tree path
    // claims its segments: feature/x leaves skills/lint, and a tag equal to the full path leaves
    // no subdirectory. A ref that does not match, such as other, is kept along with the parser's
    // x/skills/lint. A recorded subdirectory wins over whatever would be derived.
    const Case cases[] = {
        {model::GitRef{}, std::nullopt, {repo, model::GitRef::branch("feature"), "x/skills/lint"}},
        {model::GitRef::branch("feature/x"), std::nullopt, {repo, model::GitRef::branch("feature/x"), "skills/lint"}},
        {model::GitRef::tag("feature/x/skills/lint"),
         std::nullopt,
         {repo, model::GitRef::tag("feature/x/skills/lint"), std::nullopt}},
        {model::GitRef::branch("other"), std::nullopt, {repo, model::GitRef::branch("other"), "x/skills/lint"}},
        {model::GitRef::commit("abc"), std::nullopt, {repo, model::GitRef::commit("abc"), "x/skills/lint"}},
        {model::GitRef::branch("feature/x"), "kept", {repo, model::GitRef::branch("feature/x"), "kept"}},
    };
    for (const Case& c : cases) {
        std::vector<ProjectLockedSkillEntry> entries{
            entry_with("s", model::GitOrigin{std::string(kTreeUrl), c.ref, c.subdir})};
        migrate_lock_git_origins(entries);
        EXPECT_EQ(entries[0].origin, model::Origin(c.expected)) << debug_string(c.ref);
    }
}

TEST(GitOriginRewrite, LeavesOtherOriginsAlone) {
    // The zip and local entries carry the very same tree URL, so the origin's type decides, not
    // its text. Entry d is already in rewritten form, which shows that a second pass changes
    // nothing.
    const std::vector<ProjectLockedSkillEntry> entries{
        entry_with("a", model::GitOrigin{"https://elsewhere/r.git"}),
        entry_with("b", model::ZipUrlOrigin{std::string(kTreeUrl)}),
        entry_with("c", model::LocalOrigin{std::string(kTreeUrl)}),
        entry_with("d", model::GitOrigin{kParts.repository_url, kParts.ref, "x/skills/lint"}),
    };
    std::vector<ProjectLockedSkillEntry> migrated = entries;
    migrate_lock_git_origins(migrated);
    EXPECT_EQ(migrated, entries);
}

TEST(GitOriginRewrite, KeepsAnOriginThatTheParserLeavesUnchanged) {
    const model::GitOrigin recorded{std::string(kTreeUrl), kParts.ref, "x/skills/lint"};
    std::vector<ProjectLockedSkillEntry> entries{entry_with("same", recorded)};
    // This parser hands back the recorded URL as the repository, so the combined origin equals the
    // recorded one and there is no rewrite to report.
    const auto same_url = [&](std::string_view) {
        TreeUrlParts parts = kParts;
        parts.repository_url = std::string(kTreeUrl);
        return std::optional(parts);
    };
    logging::init_logging(false);
    test::CapturedStderr captured;
    migrate_lock_git_origins(entries, same_url);
    EXPECT_EQ(entries[0].origin, model::Origin(recorded));
    EXPECT_EQ(captured.text().find("'same'"), std::string::npos);
}

TEST(GitOriginRewrite, WarnsOncePerIdentifierInTheProcess) {
    logging::init_logging(false);
    test::CapturedStderr captured;
    // Both passes start from fresh tree URLs, so both have something to rewrite, and only the
    // memory kept across calls can hold back the second notice.
    for (int load = 0; load < 2; ++load) {
        std::vector<ProjectLockedSkillEntry> entries{entry_with("once-a", model::GitOrigin{std::string(kTreeUrl)}),
                                                     entry_with("once-b", model::GitOrigin{std::string(kTreeUrl)})};
        migrate_lock_git_origins(entries);
    }
    const std::string log = captured.text();
    const std::string notice =
        "skills.lock: rewrote the git origin recorded for 'once-a' into its schema-2 form (will be saved on next "
        "write)";
    EXPECT_EQ(test::occurrences(log, notice), 1U) << log;
    // A second identifier in the same load still gets its notice, so the limit is per identifier
    // and not per call.
    EXPECT_NE(log.find("'once-b'"), std::string::npos) << log;
}

}  // namespace
}  // namespace plumewise::core::lock
