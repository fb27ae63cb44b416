/*
 * Covers loading a project lock from disk, with the exact error for each way it can fail, and the
 * helpers around it: the identifier check, the version probe, the empty lock and the dependency
 * view. Most tests write a small lock into a scratch folder, load it and compare the error's own
 * text. The messages are part of what users see, so they are compared in full or from their start.
 */
#include <gtest/gtest.h>

#include <plumewise/version.hpp>

#include "lock_test_support.hpp"
#include "plumewise/core/lock/dependency_view.hpp"
#include "plumewise/core/lock/lock_loading.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::lock {
namespace {

using testing::ScratchDir;

constexpr std::string_view kIdRule =
    "Validation error: Skill ID must be 'name' or 'scope/name' using only alphanumeric, dash, or underscore "
    "characters";

TEST(ProjectLockLoad, ReportsAMissingFileWithThePathAsGiven) {
    ScratchDir dir;
    // The parent folder is missing as well as the file, and the message still shows the whole path
    // that was asked for.
    const auto path = dir.path() / "none" / "skills.lock";
    const std::string error = lock_error_of([&] { ProjectLock::load(path); });
    EXPECT_EQ(error, "Lock file not found: " + path.string());
}

TEST(ProjectLockLoad, RefusesTextThatIsNotUtf8AsAnIoError) {
    ScratchDir dir;
    // The bad byte sits in a TOML comment, where it could not spoil any value. The refusal
    // therefore concerns the bytes of the file and is reported as an IO error, not as a parse
    // error.
    const auto path = dir.write("skills.lock", "[metadata]\nversion = \"3.0\"\n# \xff\n");
    const std::string error = lock_error_of([&] { ProjectLock::load(path); });
    EXPECT_EQ(error, "IO error: stream did not contain valid UTF-8");
}

TEST(ProjectLockLoad, TellsTheFormatFromTheMetadataVersion) {
    const std::pair<std::string, std::string> refused[] = {
        {"", "Parse error: TOML parse error at line 1, column 1: missing field `metadata`"},
        {"[metadata]\nplumewise_version = \"1\"\n", "Parse error: TOML parse error at line 1, column 1: missing field `version`"},
        {"[metadata]\nversion = 3.0\n", "Parse error: TOML parse error at line 2, column 11: invalid type: float `3.0`, expected a string"},
        {"[metadata]\nversion = \"2.0\"\n", legacy_lock_format("2.0").detail()},
        {"[metadata]\nversion = \"4.0\"\n", legacy_lock_format("4.0").detail()},
        {"[metadata]\nversion = \"3.0.0\"\n", legacy_lock_format("3.0.0").detail()},
        {"[metadata]\nversion = \" 3.0\"\n", legacy_lock_format(" 3.0").detail()},
    };
    ScratchDir dir;
    for (const auto& [text, message] : refused) {
        const auto path = dir.write("skills.lock", text);
        const std::string error = lock_error_of([&] { ProjectLock::load(path); });
        EXPECT_EQ(error, message) << text;
    }
}

TEST(ProjectLockLoad, ReadsAMetadataOnlyLockAsItIs) {
    ScratchDir dir;
    const ProjectLock lock = ProjectLock::load(dir.write("skills.lock", "[metadata]\nversion = \"3.0\"\n"));
    // A default-constructed lock is the right counterpart here. ProjectLock::create() would add
    // the program version, which this file lacks, and loading must not fill it in.
    ProjectLock expected;
    EXPECT_EQ(lock, expected);
    EXPECT_FALSE(lock.metadata.plumewise_version);
}

TEST(ProjectLockLoad, ChecksEveryIdentifierAndNamesTheEntryKind) {
    // Each case holds one bad id in a different kind of entry, and the message must name that
    // kind. In the second case the member "ok" passes first, so the check has to go on past a
    // valid member to reach "bad id".
    const std::pair<std::string, std::string> cases[] = {
        {"[[bundles]]\nid = \"a/b/c\"\nversion = \"1\"\nartifact = \"x\"\ndigest = \"d\"\nmembers = []\n",
         "bundle entry id 'a/b/c' is invalid: "},
        {"[[bundles]]\nid = \"team-pack\"\nversion = \"1\"\nartifact = \"x\"\ndigest = \"d\"\n"
         "[[bundles.members]]\nid = \"ok\"\ndigest = \"d\"\n[[bundles.members]]\nid = \"bad id\"\ndigest = \"d\"\n",
         "bundle 'team-pack' member id 'bad id' is invalid: "},
        {"[[overrides]]\nid = \"\"\norigin = \"o\"\ndigest = \"d\"\n",
         "personal override id '' is invalid: Validation error: Skill ID cannot be empty"},
    };
    ScratchDir dir;
    for (const auto& [entries, start] : cases) {
        const auto path = dir.write("skills.lock", "[metadata]\nversion = \"3.0\"\n" + entries);
        const std::string error = lock_error_of([&] { ProjectLock::load(path); });
        const std::string expected = "Parse error: " + start;
        // Only the start is compared, because the first two cases leave out the id rule that
        // follows the colon.
        EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
    }
}

TEST(ProjectLockLoad, RefusesCommitTextsThatAreNoFullCommitId) {
    // The text ends in a git origin that has no ref, and each tail opens its own tables after it.
    const std::string skill = "[metadata]\nversion = \"3.0\"\n[[skills]]\nid = \"s\"\nname = \"s\"\n"
                              "[skills.origin]\ntype = \"git\"\nurl = \"https://h/r.git\"\n";
    const std::string full(40, 'a');
    // The first two cases spoil the resolved commit. The third gives a full resolved commit and
    // spoils the one in the origin's ref, which shows that both places are checked.
    const std::pair<std::string, std::string> cases[] = {
        {"[skills.resolved]\nversion = \"1\"\ncommit_hash = \"--upload-pack=x\"\n", "\"--upload-pack=x\""},
        {"[skills.resolved]\nversion = \"1\"\ncommit_hash = \".\"\n", "\".\""},
        {"[skills.origin.ref]\ncommit = \".\"\n[skills.resolved]\nversion = \"1\"\ncommit_hash = \"" + full + "\"\n",
         "\".\""},
    };
    ScratchDir dir;
    for (const auto& [tail, shown] : cases) {
        const auto path = dir.write("skills.lock", skill + tail);
        const std::string error = lock_error_of([&] { ProjectLock::load(path); });
        EXPECT_NE(error.find("invalid value: string " + shown +
                                                 ", expected a full commit id of 40 or 64 hexadecimal digits"),
                  std::string::npos)
            << error;
    }
    // The same skill with 40 hexadecimal digits loads, so the refusals above come from the commit
    // text and not from the rest of the entry.
    const auto path = dir.write("skills.lock", skill + "[skills.resolved]\nversion = \"1\"\ncommit_hash = \"" + full + "\"\n");
    EXPECT_EQ(ProjectLock::load(path).skills.at(0).resolved.commit_hash, full);
}

TEST(LockEntryIdCheck, QuotesTheKindTheIdAndTheRule) {
    const std::string error = lock_error_of([] { check_lock_entry_id("skill entry", "a/b/c"); });
    EXPECT_EQ(error, "Parse error: skill entry id 'a/b/c' is invalid: " + std::string(kIdRule));
    // One slash is allowed, as scope and name; the id refused above has two.
    EXPECT_NO_THROW(check_lock_entry_id("skill entry", "team/pdf-tools"));
}

TEST(LockVersionProbe, ReturnsTheVersionAsWrittenAndIgnoresEverythingElse) {
    // The numeric id would be the wrong type for a skill entry, yet the probe succeeds, because it
    // looks at nothing but the metadata version. It returns that version without judging whether
    // this build can load it.
    EXPECT_EQ(lock_version_probe("x = 1\n[metadata]\nversion = \"1.0.0\"\nother = true\n[[skills]]\nid = 2\n"), "1.0.0");
    // Text that is not TOML at all still fails, so a caller has to expect an error from the probe
    // too.
    EXPECT_TRUE(lock_error_of([] { lock_version_probe("[metadata\n"); }).starts_with("Parse error: "));
}

TEST(ProjectLockCreate, IsAnEmptyCurrentLockStampedWithTheProgramVersion) {
    const ProjectLock lock = ProjectLock::create();
    EXPECT_EQ(lock.metadata.version, "3.0");
    // The stamp is what sets a created lock apart from a default-constructed one, whose program
    // version is unset.
    EXPECT_EQ(lock.metadata.plumewise_version, std::string(kVersion));
    EXPECT_TRUE(lock.skills.empty() && lock.bundles.empty() && lock.overrides.empty() && lock.covered_roots.empty());
}

TEST(ProjectDependencyView, KeysByIdInByteOrderAndTheLaterDuplicateWins) {
    ProjectLock lock;
    auto entry = [](std::string id, std::vector<std::string> dependencies) {
        ProjectLockedSkillEntry skill;
        skill.id = std::move(id);
        skill.dependencies = std::move(dependencies);
        return skill;
    };
    // Byte order puts "B" (0x42) before "a" (0x61) and "b" (0x62). The second "b" replaces the
    // first, so the view has three keys and "b" maps to {"w"}, not to {"x", "y"} or a mix of both.
    lock.skills = {entry("b", {"x", "y"}), entry("a", {"z"}), entry("B", {}), entry("b", {"w"})};
    const ProjectDependencyView view = dependency_map(lock);
    std::vector<std::pair<std::string, std::vector<std::string>>> seen;
    // The dependency ranges are copied into vectors so that the whole view can be compared in one
    // step, including its iteration order.
    for (const auto& [id, dependencies] : view.dependencies) seen.emplace_back(id, std::vector(dependencies.begin(), dependencies.end()));
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"B", {}}, {"a", {"z"}}, {"b", {"w"}}};
    EXPECT_EQ(seen, expected);
    // Equal data pointers prove that the view refers to the lock's own vectors instead of copying
    // them. The lock must therefore outlive the view, and its skills must not be changed while the
    // view is in use.
    EXPECT_EQ(view.dependencies.at("a").data(), lock.skills[1].dependencies.data());
    EXPECT_TRUE(dependency_map(ProjectLock{}).dependencies.empty());
}

}  // namespace
}  // namespace plumewise::core::lock
