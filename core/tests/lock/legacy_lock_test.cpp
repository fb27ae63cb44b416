/*
 * Follows a project lock in the 1.0.0 format through ProjectLock::load, which turns it into the
 * 3.0 model in memory. The fixture puts the legacy header in front of a snippet of entries; load
 * returns the upgraded lock and refusal returns the error text. The tests move from a lock without
 * entries to the source types, then the carried fields, then the refusals. One entry that cannot
 * be upgraded makes the load of the entire lock fail.
 */
#include <gtest/gtest.h>

#include <plumewise/version.hpp>

#include "lock_test_support.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::lock {
namespace {

using testing::ScratchDir;

// The text stops inside the metadata table, so whatever is appended either adds a metadata key, as
// other = 1 does, or must open a table of its own.
constexpr std::string_view kLegacyHeader = "[metadata]\nversion = \"1.0.0\"\n";
constexpr std::string_view kRebuild = ". Delete skills.lock and re-run `plumewise project install` to rebuild it.";

class LegacyLock : public ::testing::Test {
protected:
    ProjectLock load(std::string_view entries) { return ProjectLock::load(write(entries)); }
    std::string refusal(std::string_view entries) {
        // Writing happens outside the lambda, so a captured error can only come from the load.
        const auto path = write(entries);
        return lock_error_of([&] { ProjectLock::load(path); });
    }
    std::filesystem::path write(std::string_view entries) {
        return dir_.write("skills.lock", std::string(kLegacyHeader) + std::string(entries));
    }
    // GoogleTest builds a new fixture object for each test, so every test has its own directory.
    // Cases within one test reuse the same skills.lock.
    ScratchDir dir_;
};

TEST_F(LegacyLock, UpgradesInMemoryAndLeavesTheFileAlone) {
    const std::string text = std::string(kLegacyHeader) + "other = 1\n";
    const auto path = dir_.write("skills.lock", text);
    const ProjectLock lock = ProjectLock::load(path);
    EXPECT_EQ(lock, ProjectLock::create());
    EXPECT_EQ(lock.metadata.version, "3.0");
    EXPECT_EQ(lock.metadata.plumewise_version, std::string(kVersion));
    // The old text is still on disk, because loading does not write the upgrade back.
    EXPECT_EQ(testing::read_file(path), text);
}

TEST_F(LegacyLock, UpgradesEachSourceTypeToItsOrigin) {
    // The source table wins over the flat keys: its url replaces source_url, and its editable =
    // false beats an outer true. A flat source_branch still fills in when the table names no
    // branch. A git path is dropped, and zip_url beats url. For repositories, 1.2.3 becomes the
    // exact requirement =1.2.3, latest becomes * whatever its case or surrounding spaces, and a
    // missing skill falls back to the entry id s.
    const std::pair<std::string, model::Origin> cases[] = {
        {"source_url = \"https://h/r.git\"\nsource_branch = \"main\"\n",
         model::GitOrigin{"https://h/r.git", model::GitRef::branch("main")}},
        {"source_url = \"https://h/e.git\"\n[skills.source]\ntype = \"git\"\nurl = \"https://h/r.git\"\npath = \"x\"\n",
         model::GitOrigin{"https://h/r.git"}},
        {"source_branch = \"dev\"\n[skills.source]\ntype = \"git\"\nurl = \"u\"\n", model::GitOrigin{"u", model::GitRef::branch("dev")}},
        {"editable = true\n[skills.source]\ntype = \"local\"\npath = \"vendor/s\"\n", model::LocalOrigin{"vendor/s", true}},
        {"editable = true\n[skills.source]\ntype = \"local\"\npath = \"s\"\neditable = false\n", model::LocalOrigin{"s", false}},
        {"[skills.source]\ntype = \"zip-url\"\nurl = \"https://h/s.zip\"\n", model::ZipUrlOrigin{"https://h/s.zip"}},
        {"[skills.source]\ntype = \"zip-url\"\nurl = \"u\"\nzip_url = \"z\"\n", model::ZipUrlOrigin{"z"}},
        {"[skills.source]\ntype = \"repository\"\nname = \"team-repo\"\nversion = \"1.2.3\"\n",
         model::RepositoryOrigin{"team-repo", "s", model::parse_version_requirement("=1.2.3")}},
        {"[skills.source]\ntype = \"source\"\nname = \"r\"\nskill = \"other\"\nversion = \" LaTeSt \"\n",
         model::RepositoryOrigin{"r", "other", model::parse_version_requirement("*")}},
        {"[skills.source]\ntype = \"repository\"\nname = \"r\"\n", model::RepositoryOrigin{"r", "s"}},
    };
    for (const auto& [keys, origin] : cases) {
        // The case's keys go last because they may open [skills.source], after which id and
        // version would land in the wrong table.
        const ProjectLock lock = load("[[skills]]\nid = \"s\"\nversion = \"1.0.0\"\n" + keys);
        ASSERT_EQ(lock.skills.size(), 1u);
        EXPECT_EQ(lock.skills[0].origin, origin) << keys;
    }
}

TEST_F(LegacyLock, CarriesTheEntryFieldsOver) {
    const ProjectLock lock = load(
        "[[skills]]\nid = \"b\"\nversion = \"0.1\"\nsource_url = \"u\"\ndependencies = [\"z\", \"a\", \"z\"]\n"
        "groups = [\"g2\", \"g1\"]\ndepth = 2\nparent_skill = \"a\"\n"
        "[[skills]]\nid = \"a\"\nname = \"Alpha\"\nversion = \"2\"\nsource_url = \"u\"\n");
    ASSERT_EQ(lock.skills.size(), 2u);
    // Entries keep their file order, so b comes first even though its parent a follows it.
    const ProjectLockedSkillEntry& b = lock.skills[0];
    EXPECT_EQ(b.name, "b");
    EXPECT_EQ(b.resolved, (Resolved{"0.1", std::nullopt, std::nullopt}));
    EXPECT_EQ(b.dependencies, (std::vector<std::string>{"z", "a", "z"}));
    EXPECT_EQ(b.groups, (std::vector<std::string>{"g2", "g1"}));
    EXPECT_EQ(b.depth, 2u);
    EXPECT_EQ(b.parent_skill, "a");
    // This comes from b's parent_skill. Dependencies do not feed it: b lists a as a dependency,
    // yet a's own required_by stays empty below.
    EXPECT_EQ(b.required_by, std::vector<std::string>{"a"});
    EXPECT_EQ(lock.skills[1].name, "Alpha");
    EXPECT_TRUE(lock.skills[1].required_by.empty());
}

TEST_F(LegacyLock, RefusesEntriesThatCannotBeUpgraded) {
    const std::string head = "[[skills]]\nid = \"s\"\nversion = \"1\"\n";
    // The message names the field that the source type needs. Without any source that is url, and
    // a zip-url entry asks for zip_url even though a flat source_url is present. A repository's
    // missing name is reported ahead of its unparseable version. Type names are case-sensitive, so
    // Git is unknown.
    const std::pair<std::string, std::string> cases[] = {
        {head, "legacy lock entry 's' cannot be migrated: its source is 'url' but that field is missing"},
        {head + "[skills.source]\ntype = \"local\"\n",
         "legacy lock entry 's' cannot be migrated: its source is 'path' but that field is missing"},
        {head + "source_url = \"u\"\n[skills.source]\ntype = \"zip-url\"\n",
         "legacy lock entry 's' cannot be migrated: its source is 'zip_url' but that field is missing"},
        {head + "[skills.source]\ntype = \"repository\"\nversion = \"words\"\n",
         "legacy lock entry 's' cannot be migrated: its source is 'name' but that field is missing"},
        {head + "[skills.source]\ntype = \"Git\"\nurl = \"u\"\n", "legacy lock entry 's' has unknown source type 'Git'"},
    };
    for (const auto& [entries, start] : cases) {
        const std::string error = refusal(entries);
        EXPECT_EQ(error, "Parse error: " + start + std::string(kRebuild)) << entries;
    }
    // This refusal carries no rebuild hint, which is why it is compared outside the loop.
    EXPECT_EQ(refusal(head + "[skills.source]\ntype = \"repository\"\nname = \"r\"\nversion = \"one point two\"\n"),
                 "Parse error: legacy lock entry 's' has an unparseable version constraint 'one point two': "
                 "Invalid constraint format: one point two");
}

TEST_F(LegacyLock, RefusesAMalformedEntryBeforeUpgradingAny) {
    // The first entry has no source and would fail the upgrade, but the error is about the second
    // one's missing version. All entries are therefore read before any is upgraded.
    const std::string error = refusal("[[skills]]\nid = \"Git\"\nversion = \"1\"\n[[skills]]\nid = \"s\"\n");
    EXPECT_TRUE(error.starts_with("Parse error: ")) << error;
    EXPECT_NE(error.find("missing field `version`"), std::string::npos) << error;
    // A negative depth is rejected with the unsigned 32-bit range instead of wrapping round to a
    // huge value.
    EXPECT_NE(refusal("[[skills]]\nid = \"s\"\nversion = \"1\"\ndepth = -1\n").find("0 to 4294967295"),
              std::string::npos);
}

TEST_F(LegacyLock, ChecksTheUpgradedIdentifiers) {
    // The source_url lets the upgrade itself succeed, leaving the id with its two slashes as the
    // reason for the refusal.
    EXPECT_EQ(refusal("[[skills]]\nid = \"a/b/c\"\nversion = \"1\"\nsource_url = \"u\"\n")
                  .rfind("Parse error: skill entry id 'a/b/c' is invalid: ", 0),
              0u);
}

}  // namespace
}  // namespace plumewise::core::lock
