/*
 * Pins the exact text that a project lock serializes to and what its parser accepts, fills in or
 * refuses. The writing tests build locks in memory and compare the whole output, so key order,
 * blank lines and array layout are all part of the contract. The reading tests parse hand-written
 * TOML and check the defaults, the dropped keys and the error kind with a part of its message.
 * Nothing here touches the disk.
 */
#include <gtest/gtest.h>

#include "lock_test_support.hpp"

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::lock {
namespace {


// Fills only the four fields that an entry is given here: the name is derived from the id, so
// "pdf-core" becomes "pdf-core name", and depth, groups, dependencies and the parent keep their
// defaults until a test sets them.
ProjectLockedSkillEntry skill(std::string id, model::Origin origin, Resolved resolved) {
    ProjectLockedSkillEntry entry;
    entry.id = std::move(id);
    entry.name = entry.id + " name";
    entry.origin = std::move(origin);
    entry.resolved = std::move(resolved);
    return entry;
}

// Three empty arrays, a blank line and the three metadata lines make seven. An empty covered_roots
// is left out, while the other empty lists are written as [].
TEST(ProjectLockFormat, WritesTheEmptyLockAsSevenLines) {
    EXPECT_EQ(ProjectLock::create().serialize(), "skills = []\nbundles = []\noverrides = []\n\n" + kWrittenMetadata);
}

// Empty lists stand as plain keys above [metadata], because in TOML a key after a table header
// would belong to that table. The filled skills list has no such key and becomes [[skills]] tables
// instead.
TEST(ProjectLockFormat, WritesSkillsWithTheirOriginAndResolvedSections) {
    ProjectLock lock = ProjectLock::create();
    lock.covered_roots = {"pdf-tools"};
    // The resolved values are version, commit hash and checksum. The commit hash is absent here,
    // so the expected text has no commit_hash line.
    ProjectLockedSkillEntry core = skill("pdf-core", model::RepositoryOrigin{"team", "pdf-core"}, {"0.3.1", std::nullopt, "sha256-tree-v2:ab"});
    core.depth = 1;
    core.parent_skill = "pdf-tools";
    core.required_by = {"pdf-tools"};
    // This entry is the opposite case: a commit hash but no checksum. Its depth stays 0 and is
    // still written, whereas the unset parent_skill and the empty required_by leave no line.
    ProjectLockedSkillEntry tools =
        skill("pdf-tools", model::GitOrigin{"https://h/r.git", model::GitRef::branch("main"), "skills/pdf"}, {"1.4.0", std::string(40, 'a'), std::nullopt});
    tools.dependencies = {"pdf-core"};
    // Two groups are needed to show the multi-line form: one element stays on a single line, but
    // two are put on lines of their own, indented by four spaces and with a trailing comma.
    tools.groups = {"docs", "review"};
    lock.skills = {core, tools};

    EXPECT_EQ(lock.serialize(),
              "bundles = []\noverrides = []\ncovered_roots = [\"pdf-tools\"]\n\n" + kWrittenMetadata +
                  "\n[[skills]]\nid = \"pdf-core\"\nname = \"pdf-core name\"\ndependencies = []\ngroups = []\n"
                  "depth = 1\nparent_skill = \"pdf-tools\"\nrequired_by = [\"pdf-tools\"]\n"
                  "\n[skills.origin]\ntype = \"repository\"\nrepo = \"team\"\nskill = \"pdf-core\"\n"
                  "\n[skills.resolved]\nversion = \"0.3.1\"\nchecksum = \"sha256-tree-v2:ab\"\n"
                  "\n[[skills]]\nid = \"pdf-tools\"\nname = \"pdf-tools name\"\ndependencies = [\"pdf-core\"]\n"
                  "groups = [\n    \"docs\",\n    \"review\",\n]\ndepth = 0\n"
                  "\n[skills.origin]\ntype = \"git\"\nurl = \"https://h/r.git\"\nsubdir = \"skills/pdf\"\n"
                  "\n[skills.origin.ref]\nbranch = \"main\"\n"
                  "\n[skills.resolved]\nversion = \"1.4.0\"\ncommit_hash = \"" + std::string(40, 'a') + "\"\n");
}

TEST(ProjectLockFormat, WritesBundlesWithTheirMembersAndOverrides) {
    ProjectLock lock = ProjectLock::create();
    // The two bundles cover both forms of members: a filled list becomes [[bundles.members]]
    // tables, and an empty one is still written as members = [], since the parser refuses a bundle
    // without that key.
    lock.bundles = {{"docs-pack", "2.0.0", "bundles/docs-pack-2.0.0.zip", "e41b", {{"style-guide", "sha256-tree-v2:0c", true}}},
                    {"empty-pack", "1.0.0", "a", "d", {}}};
    lock.overrides = {{"style-guide", "local:../mine", "sha256-tree-v2:11"}};
    EXPECT_EQ(lock.serialize(),
              "skills = []\n\n" + kWrittenMetadata +
                  "\n[[bundles]]\nid = \"docs-pack\"\nversion = \"2.0.0\"\nartifact = \"bundles/docs-pack-2.0.0.zip\"\n"
                  "digest = \"e41b\"\n"
                  "\n[[bundles.members]]\nid = \"style-guide\"\ndigest = \"sha256-tree-v2:0c\"\noverridable = true\n"
                  "\n[[bundles]]\nid = \"empty-pack\"\nversion = \"1.0.0\"\nartifact = \"a\"\ndigest = \"d\"\nmembers = []\n"
                  "\n[[overrides]]\nid = \"style-guide\"\norigin = \"local:../mine\"\ndigest = \"sha256-tree-v2:11\"\n");
}

TEST(ProjectLockFormat, ReadsDefaultsAndDropsUnknownKeys) {
    // One unknown key is placed at each of four levels: top, extra, comment and note. None of them
    // stops the parse, and none comes back in the serialized text below.
    const ProjectLock lock = ProjectLock::parse(
        "top = 1\ncovered_roots = []\n[metadata]\nversion = \"3.0\"\nextra = true\n"
        "[[skills]]\nid = \"s\"\nname = \"S\"\ncomment = \"x\"\norigin = { type = \"local\", path = \"p\" }\n"
        "resolved = { version = \"1\", note = 2 }\n"
        "[[bundles]]\nid = \"b\"\nversion = \"1\"\nartifact = \"a\"\ndigest = \"d\"\nmembers = [{ id = \"m\", digest = \"d\" }]\n");
    ASSERT_EQ(lock.skills.size(), 1u);
    const ProjectLockedSkillEntry& entry = lock.skills[0];
    EXPECT_TRUE(entry.dependencies.empty() && entry.groups.empty() && entry.required_by.empty());
    EXPECT_EQ(entry.depth, 0u);
    EXPECT_FALSE(entry.parent_skill);
    EXPECT_EQ(entry.origin, model::Origin(model::LocalOrigin{"p"}));
    EXPECT_FALSE(lock.bundles.at(0).members.at(0).overridable);
    EXPECT_TRUE(lock.covered_roots.empty());
    // A missing program version stays missing: serialize() writes the metadata as it was read and
    // adds no stamp of its own.
    EXPECT_FALSE(lock.metadata.plumewise_version);
    // Inline tables in the input come out as sections, and defaults such as depth = 0 and
    // overridable = false become explicit, so the output differs from the input even for the known
    // keys.
    EXPECT_EQ(lock.serialize(),
              "overrides = []\n\n[metadata]\nversion = \"3.0\"\n"
              "\n[[skills]]\nid = \"s\"\nname = \"S\"\ndependencies = []\ngroups = []\ndepth = 0\n"
              "\n[skills.origin]\ntype = \"local\"\npath = \"p\"\n\n[skills.resolved]\nversion = \"1\"\n"
              "\n[[bundles]]\nid = \"b\"\nversion = \"1\"\nartifact = \"a\"\ndigest = \"d\"\n"
              "\n[[bundles.members]]\nid = \"m\"\ndigest = \"d\"\noverridable = false\n");
}

TEST(ProjectLockFormat, RefusesMissingKeysAndWrongValuesNamingThem) {
    const std::string head = "[metadata]\nversion = \"3.0\"\n";
    // This text ends inside the [[skills]] table, so a line such as "depth = -1" appended to it is
    // read as a key of that skill.
    const std::string skill = "[[skills]]\nid = \"s\"\nname = \"S\"\norigin = { type = \"local\", path = \"p\" }\n"
                              "resolved = { version = \"1\" }\n";
    // Each text breaks one rule and is paired with a part of the message it must cause. The entry
    // "skills = [1]" stands before the head because after it the key would fall into [metadata].
    // The depth cases lie just outside the unsigned 32-bit range: -1 is one below 0, and
    // 4294967296 is one above the maximum.
    const std::pair<std::string, std::string> cases[] = {
        {"", "missing field `metadata`"},
        {"[metadata]\n", "missing field `version`"},
        {head + "[[skills]]\nid = \"s\"\nname = \"S\"\nresolved = { version = \"1\" }\n", "missing field `origin`"},
        {head + "[[skills]]\nid = \"s\"\nname = \"S\"\norigin = { type = \"local\", path = \"p\" }\n", "missing field `resolved`"},
        {head + skill + "depth = -1\n", "expected an integer from 0 to 4294967295"},
        {head + skill + "depth = 4294967296\n", "expected an integer from 0 to 4294967295"},
        {head + skill + "groups = \"g\"\n", "expected a sequence"},
        {"skills = [1]\n" + head, "expected struct ProjectLockedSkillEntry"},
        {head + "[[bundles]]\nid = \"b\"\nversion = \"1\"\nartifact = \"a\"\ndigest = \"d\"\n", "missing field `members`"},
        {head + "[[bundles]]\nid = \"b\"\nversion = \"1\"\nartifact = \"a\"\ndigest = \"d\"\nmembers = [{ id = \"m\", digest = \"d\", overridable = 1 }]\n",
         "expected a boolean"},
        {head + "[[overrides]]\nid = \"o\"\ndigest = \"d\"\norigin = { type = \"local\", path = \"p\" }\n", "expected a string"},
        {head + "resolved = [\n", "TOML parse error at line"},
    };
    for (const auto& [text, part] : cases) {
        try {
            ProjectLock::parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead);
            // Only a part of the message is compared, so the position that the parser puts around
            // it can vary from case to case.
            EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << error.what();
        }
    }
    // The largest 32-bit value is still accepted, which shows that the upper bound refused above
    // is not off by one.
    EXPECT_EQ(ProjectLock::parse(head + skill + "depth = 4294967295\n").skills.at(0).depth, 4294967295u);
}

TEST(ProjectLockFormat, RefusesAnOriginPathThatIsNotUtf8) {
    ProjectLock lock = ProjectLock::create();
    // The byte 0xFF occurs in no valid UTF-8 text, so this path cannot be written as a TOML
    // string.
    lock.skills = {skill("s", model::LocalOrigin{"vendor/\xff"}, {"1", std::nullopt, std::nullopt})};
    try {
        (void)lock.serialize();
        ADD_FAILURE() << "written";
    } catch (const ServiceError& error) {
        // A failure to write has a kind of its own, TomlWrite, apart from the TomlRead that the
        // parser's refusals carry.
        EXPECT_EQ(error.kind(), ServiceError::Kind::TomlWrite);
        EXPECT_STREQ(error.what(), "path contains invalid UTF-8 characters");
    }
}

}  // namespace
}  // namespace plumewise::core::lock
