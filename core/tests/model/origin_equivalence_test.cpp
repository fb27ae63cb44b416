/*
 * Checks two operations on origins: anchoring a local path to a base folder, and deciding whether
 * two origins stand for the same source. Small helpers build local and repository origins, which
 * the tests hand to normalize_local_origin_path or origins_equivalent. The version text given to
 * origins_equivalent decides the outcome just for repository origins whose requirements differ.
 */
#include "plumewise/core/model/origin_equivalence.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::model {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

Origin local(fs::path path, bool editable = false) { return LocalOrigin{std::move(path), editable}; }

// std::nullopt leaves the version unset; no text is parsed for it.
Origin repository(std::optional<std::string> requirement) {
    std::optional<foundation::semver::VersionReq> version;
    if (requirement) version = parse_version_requirement(*requirement);
    return RepositoryOrigin{"main", "x", version};
}

TEST(OriginEquivalence, NormalizesRelativeLocalPathsTextually) {
    const fs::path base = "/work/project";
    struct Case {
        fs::path path;
        fs::path expected;
    };
    // None of these folders is created, so the answers have to come from the text:
    // "./skills/../tools/x" loses skills to the "..", and an absolute path ignores the base.
    for (const Case& c : std::initializer_list<Case>{{"./skills/../tools/x", "/work/project/tools/x"},
                                                     {"../shared", "/work/shared"},
                                                     {"a/./b/", "/work/project/a/b"},
                                                     {"/elsewhere/x", "/elsewhere/x"}}) {
        const Origin normalized = normalize_local_origin_path(local(c.path, true), base);
        EXPECT_EQ(normalized, local(c.expected, true)) << c.path;
    }
    // A git subdir is left alone even when it looks relative, because the base applies to local
    // origins.
    const Origin git = GitOrigin{"https://h/r.git", GitRef::branch("main"), fs::path("../x")};
    EXPECT_EQ(normalize_local_origin_path(git, base), git);
}

TEST(OriginEquivalence, ComparesFieldsWithPathsPartByPart) {
    // Plain fs::path equality would tell these apart, since the trailing slash of "a/b/" adds an
    // empty last element.
    EXPECT_TRUE(origins_equivalent(local("a/b/"), local("a//b"), "1.0.0"));
    const Origin git = GitOrigin{"https://h/r.git", GitRef::branch("main"), fs::path("skills/a/")};
    const Origin same_git = GitOrigin{"https://h/r.git", GitRef::branch("main"), fs::path("skills/a")};
    const Origin other_ref = GitOrigin{"https://h/r.git", GitRef::tag("main"), fs::path("skills/a")};
    EXPECT_TRUE(origins_equivalent(git, same_git, "1.0.0"));
    EXPECT_FALSE(origins_equivalent(git, other_ref, "1.0.0"));
    EXPECT_FALSE(origins_equivalent(ZipUrlOrigin{"https://h/a.zip"}, ZipUrlOrigin{"https://h/b.zip"}, "1.0.0"));
}

TEST(OriginEquivalence, LocalFoldersMatchThroughTheFileSystemWithOneEditableFlag) {
    ScratchDir dir;
    dir.write("a/SKILL.md", "x");
    const fs::path absolute = dir.path() / "a";
    // Appending "." does not normalize, so this path differs in its parts and can match only by
    // looking at the disk.
    const fs::path dotted = dir.path() / "." / "a";
    EXPECT_TRUE(origins_equivalent(local(absolute), local(dotted), ""));
    EXPECT_FALSE(origins_equivalent(local(absolute, true), local(dotted), ""));
    // With no folder to look up, the dotted spelling no longer matches, while identical paths
    // still do.
    EXPECT_FALSE(origins_equivalent(local(dir.path() / "gone"), local(dir.path() / "." / "gone"), ""));
    EXPECT_TRUE(origins_equivalent(local(dir.path() / "gone"), local(dir.path() / "gone"), ""));
}

TEST(OriginEquivalence, RepositorySkillsMatchWhenTheVersionSatisfiesEveryRequirement) {
    // "^1.2" admits 1.4.0 but stops before 2.0.0, whichever side carries it.
    EXPECT_TRUE(origins_equivalent(repository("^1.2"), repository(std::nullopt), "1.4.0"));
    EXPECT_FALSE(origins_equivalent(repository("^1.2"), repository(std::nullopt), "2.0.0"));
    EXPECT_FALSE(origins_equivalent(repository(std::nullopt), repository("^1.2"), "2.0.0"));
    EXPECT_FALSE(origins_equivalent(repository("^1.2"), repository(std::nullopt), "not a version"));
    // Equal requirements match without a readable version, which the line above shows is otherwise
    // a mismatch.
    EXPECT_TRUE(origins_equivalent(repository("^1.2"), repository("^1.2"), "not a version"));
    const Origin other_skill = RepositoryOrigin{"main", "y", std::nullopt};
    EXPECT_FALSE(origins_equivalent(repository(std::nullopt), other_skill, "1.0.0"));
}

}  // namespace
}  // namespace plumewise::core::model
