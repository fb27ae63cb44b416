#include "plumewise/core/lock/git_origin_rewrite.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core {
namespace {

// A parser that knows one tree URL per test, as the GitHub parser would split it.
TreeUrlParser parser_for(std::string url, TreeUrlParts parts) {
    return [url = std::move(url), parts = std::move(parts)](std::string_view given) -> std::optional<TreeUrlParts> {
        if (given != url) return std::nullopt;
        return parts;
    };
}

ProjectLockedSkillEntry entry_with(std::string id, Origin origin) {
    ProjectLockedSkillEntry entry;
    entry.id = std::move(id);
    entry.origin = std::move(origin);
    return entry;
}

constexpr std::string_view kTreeUrl = "https://web.example/owner/repo/tree/feature/x/skills/lint";

// The parser reads the segment after "tree" as the ref and the rest as the subdirectory.
const TreeUrlParts kParts{.repository_url = "https://web.example/owner/repo.git",
                          .ref = GitRef::branch("feature"),
                          .subdir = "x/skills/lint",
                          .tree_path = "feature/x/skills/lint"};

TEST(GitOriginRewrite, CombinesTheRecordedRefAndSubdirWithTheTreeUrl) {
    struct Case {
        GitRef ref;
        std::optional<std::filesystem::path> subdir;
        GitOrigin expected;
    };
    const std::string repo = kParts.repository_url;
    const Case cases[] = {
        {GitRef{}, std::nullopt, {repo, GitRef::branch("feature"), "x/skills/lint"}},
        {GitRef::branch("feature/x"), std::nullopt, {repo, GitRef::branch("feature/x"), "skills/lint"}},
        {GitRef::tag("feature/x/skills/lint"), std::nullopt, {repo, GitRef::tag("feature/x/skills/lint"), std::nullopt}},
        {GitRef::branch("other"), std::nullopt, {repo, GitRef::branch("other"), "x/skills/lint"}},
        {GitRef::commit("abc"), std::nullopt, {repo, GitRef::commit("abc"), "x/skills/lint"}},
        {GitRef::branch("feature/x"), "kept", {repo, GitRef::branch("feature/x"), "kept"}},
    };
    for (const Case& c : cases) {
        std::vector<ProjectLockedSkillEntry> entries{entry_with("s", GitOrigin{std::string(kTreeUrl), c.ref, c.subdir})};
        migrate_lock_git_origins(entries, parser_for(std::string(kTreeUrl), kParts));
        EXPECT_EQ(entries[0].origin, Origin(c.expected)) << debug_string(c.ref);
    }
}

TEST(GitOriginRewrite, LeavesOtherOriginsAlone) {
    const std::vector<ProjectLockedSkillEntry> entries{
        entry_with("a", GitOrigin{"https://elsewhere/r.git"}),
        entry_with("b", ZipUrlOrigin{std::string(kTreeUrl)}),
        entry_with("c", LocalOrigin{std::string(kTreeUrl)}),
        entry_with("d", GitOrigin{kParts.repository_url, kParts.ref, "x/skills/lint"}),
    };
    std::vector<ProjectLockedSkillEntry> migrated = entries;
    auto parse = parser_for(std::string(kTreeUrl), kParts);
    migrate_lock_git_origins(migrated, [&](std::string_view url) {
        return url == kParts.repository_url ? std::optional(kParts) : parse(url);
    });
    EXPECT_EQ(migrated, entries);
}

TEST(GitOriginRewrite, StandInParserRecognisesNoUrl) {
    std::vector<ProjectLockedSkillEntry> entries{entry_with("s", GitOrigin{std::string(kTreeUrl)})};
    const auto before = entries;
    migrate_lock_git_origins(entries);
    EXPECT_EQ(entries, before);
}

TEST(GitOriginRewrite, WarnsOncePerIdentifierInTheProcess) {
    testing::ScratchDir dir;
    const auto log_path = dir.path() / "stderr";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    logging::init_logging(false);
    for (int load = 0; load < 2; ++load) {
        std::vector<ProjectLockedSkillEntry> entries{entry_with("once-a", GitOrigin{std::string(kTreeUrl)}),
                                                     entry_with("once-b", GitOrigin{std::string(kTreeUrl)})};
        migrate_lock_git_origins(entries, parser_for(std::string(kTreeUrl), kParts));
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);

    const std::string log = testing::read_file(log_path);
    const std::string notice =
        "skills.lock: rewrote the git origin recorded for 'once-a' into its schema-2 form (will be saved on next write)";
    const auto first = log.find(notice);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(notice, first + 1), std::string::npos) << log;
    EXPECT_NE(log.find("'once-b'"), std::string::npos) << log;
}

}  // namespace
}  // namespace plumewise::core
