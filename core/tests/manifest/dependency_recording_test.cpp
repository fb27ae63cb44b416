/*
 * Runs the calls that record a skill in a project's manifest and lock against real files in a
 * scratch folder, then reads the files back through the loaders or as raw text. The fixture writes
 * a small manifest with no lock beside it, and its `add` helper passes a skill and its groups on
 * to the code under test. Successful adds must leave both files agreeing on origin and groups.
 * Failed adds must leave the existing manifest text unchanged, so those tests take a copy before
 * the call. The last three tests check ownership, filter and path helpers without touching the
 * disk.
 */
#include "plumewise/core/manifest/dependency_recording.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "../model/service_error_text.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::manifest {
namespace {

namespace fs = std::filesystem;

// Builds the definition an add starts from. The folder goes into the origin exactly as passed, so
// a test that hands over an absolute path can see how the add rewrites it. The version "1.2.0" is
// what the lock's resolved version is compared with later.
model::SkillDefinition local_skill(const std::string& id, const fs::path& folder) {
    // One clock reading serves both timestamps, so creation and update times are equal.
    const time::UtcTime now = time::utc_now();
    return model::SkillDefinition{.id = model::validate_skill_id(id),
                           .name = id + " skill",
                           .description = "described",
                           .version = "1.2.0",
                           .created_at = now,
                           .updated_at = now,
                           .skill_file = folder / "SKILL.md",
                           .origin = model::Origin{model::LocalOrigin{folder, false}}};
}

// Builds an entry for seeding a lock. Depth and parent are set independently, so the caller has to
// keep them consistent: a root is passed as 0 with no parent, a dependency of "app" as 1 with
// "app".
lock::ProjectLockedSkillEntry lock_entry(const std::string& id, std::uint32_t depth, std::optional<std::string> parent) {
    lock::ProjectLockedSkillEntry entry;
    entry.id = id;
    entry.name = id;
    entry.origin = model::Origin{model::LocalOrigin{"skills/" + id, false}};
    entry.resolved.version = "1.0.0";
    entry.depth = depth;
    entry.parent_skill = std::move(parent);
    return entry;
}

// googletest constructs a new fixture object for each test, so manifest and lock edits do not
// carry over from one test to the next.
class DependencyRecordingTest : public ::testing::Test {
protected:
    // The `[dependencies]` table is present but empty, and `manifest_entry` relies on it being
    // there. The id "proj" is an unrelated value that must survive a rewrite.
    void SetUp() override { scratch_.write("project/skill-project.toml", "[metadata]\nid = \"proj\"\n\n[dependencies]\n\n[tool.plumewise]\nskills_directory = \"skills\"\n"); }

    // The canonical form resolves symlinks, for example in the temporary folder's own path.
    // Expected texts and relative paths are built from it, so it has to match the canonical
    // folders used for skills outside the project.
    fs::path project() const { return fs::canonical(scratch_.path()) / "project"; }
    fs::path manifest_path() const { return project() / "skill-project.toml"; }
    fs::path lock_path() const { return project() / "skills.lock"; }

    // An empty group list means that no list was given, which keeps groups recorded earlier
    // instead of clearing them.
    std::vector<std::string> add(const model::SkillDefinition& skill, const std::vector<std::string>& groups = {}) const {
        return add_dependencies_to_manifest(project(), skill, groups);
    }

    // Reads the file again on each call, so it reflects what was saved. An unknown id makes `at`
    // throw, and an entry stored in another form makes `std::get` throw; either one fails the
    // test.
    DependencySpec::Inline manifest_entry(const std::string& id) const {
        const ProjectManifest manifest = deserialize_project_manifest(testing::read_file(manifest_path()));
        return std::get<DependencySpec::Inline>(manifest.dependencies->entries.at(id).value);
    }
    // Returns every match instead of the first, so a test can detect duplicate entries for one id.
    // With no match the vector is empty, and callers that use `at(0)` then fail with an exception.
    std::vector<lock::ProjectLockedSkillEntry> lock_entries(const std::string& id) const {
        std::vector<lock::ProjectLockedSkillEntry> found;
        for (const lock::ProjectLockedSkillEntry& entry : lock::ProjectLock::load(lock_path()).skills) {
            if (entry.id == id) found.push_back(entry);
        }
        return found;
    }

    testing::ScratchDir scratch_;
};

TEST_F(DependencyRecordingTest, LocalSkillInsideTheProjectIsRecordedRelativeInBothFiles) {
    // The absolute folder `<project>/tools/pdf` should be stored as "tools/pdf". The folder is not
    // created first, so recording must work from the path alone.
    const std::vector<std::string> warnings = add(local_skill("pdf", project() / "tools/pdf"));

    EXPECT_EQ(warnings, std::vector<std::string>{});
    // The raw text is checked here because a parsed manifest would hide how the origin table is
    // laid out.
    const std::string manifest = testing::read_file(manifest_path());
    // Saves write the keys of every table in ascending order.
    EXPECT_NE(manifest.find("[dependencies.pdf.origin]\npath = \"tools/pdf\"\ntype = \"local\"\n"), std::string::npos)
        << manifest;
    // Saving rewrites the manifest, so content that has nothing to do with the added skill must
    // still be there.
    EXPECT_NE(manifest.find("id = \"proj\""), std::string::npos) << manifest;

    const lock::ProjectLock lock = lock::ProjectLock::load(lock_path());
    // A skill added directly becomes a covered root, which goes together with depth 0 and no
    // parent in its entry below.
    EXPECT_EQ(lock.covered_roots, std::vector<std::string>{"pdf"});
    ASSERT_EQ(lock.skills.size(), 1u);
    const lock::ProjectLockedSkillEntry& entry = lock.skills[0];
    EXPECT_EQ(entry.name, "pdf skill");
    EXPECT_EQ(entry.origin, model::Origin(model::LocalOrigin{"tools/pdf", false}));
    // The version comes from the skill definition. A local skill without a commit hash leaves the
    // remaining two fields empty.
    EXPECT_EQ(entry.resolved, (lock::Resolved{"1.2.0", std::nullopt, std::nullopt}));
    EXPECT_EQ(entry.dependencies, std::vector<std::string>{});
    EXPECT_EQ(entry.groups, std::vector<std::string>{});
    EXPECT_EQ(entry.depth, 0u);
    EXPECT_EQ(entry.parent_skill, std::nullopt);
    EXPECT_EQ(entry.required_by, std::vector<std::string>{});
}

TEST_F(DependencyRecordingTest, RecordKeepsCommitAndDependencies) {
    model::SkillDefinition skill = local_skill("pdf", project() / "tools/pdf");
    // A git origin has no folder to make relative, so both files must hold it exactly as given,
    // tag included.
    skill.origin = model::Origin{model::GitOrigin{"https://example.com/pdf.git", model::GitRef::tag("v1"), std::nullopt}};
    skill.commit_hash = "0123456789abcdef0123456789abcdef01234567";
    skill.dependencies = std::vector<std::string>{"ocr"};
    add(skill);

    // The helper returns a temporary vector, so the entry is copied out of it before the vector is
    // destroyed.
    const lock::ProjectLockedSkillEntry entry = lock_entries("pdf").at(0);
    EXPECT_EQ(entry.origin, skill.origin);
    EXPECT_EQ(entry.resolved.commit_hash, skill.commit_hash);
    EXPECT_EQ(entry.dependencies, std::vector<std::string>{"ocr"});
    EXPECT_EQ(manifest_entry("pdf").origin, skill.origin);
}

// `elsewhere` is a sibling of `project`, so no path below the project root can describe it. The
// add still succeeds and reports the problem through its returned warnings.
TEST_F(DependencyRecordingTest, FolderOutsideTheProjectIsAbsoluteWithOneWarning) {
    fs::create_directories(scratch_.path() / "elsewhere/pdf");
    // `fs::canonical` throws for a missing path, which is why the folder is created first.
    const fs::path outside = fs::canonical(scratch_.path() / "elsewhere/pdf");

    const std::vector<std::string> warnings = add(local_skill("pdf", outside));

    // Comparing the whole vector checks the wording and also that there is exactly one warning,
    // although the path is written to two files.
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "dependencies.pdf.origin.path is outside the project (" + project().string() +
                            "), so it is recorded as the absolute path " + outside.string() +
                            " — this manifest will not resolve on another machine or in CI. Move the skill inside "
                            "the project to make it portable."});
    EXPECT_EQ(manifest_entry("pdf").origin, model::Origin(model::LocalOrigin{outside, false}));
    EXPECT_EQ(lock_entries("pdf").at(0).origin, model::Origin(model::LocalOrigin{outside, false}));
}

TEST_F(DependencyRecordingTest, GroupsAreKeptWithoutAListAndReplacedWithOne) {
    const model::SkillDefinition skill = local_skill("pdf", project() / "tools/pdf");
    add(skill, {"dev", "test"});
    // The second add has no list, so "dev" and "test" must be carried over from the first one in
    // both files.
    add(skill);
    EXPECT_EQ(manifest_entry("pdf").groups, (std::vector<std::string>{"dev", "test"}));
    EXPECT_EQ(lock_entries("pdf").at(0).groups, (std::vector<std::string>{"dev", "test"}));

    // A given list replaces the stored one: the result is "docs" alone, not "dev", "test" and
    // "docs".
    add(skill, {"docs"});
    EXPECT_EQ(manifest_entry("pdf").groups, std::vector<std::string>{"docs"});
    EXPECT_EQ(lock_entries("pdf").at(0).groups, std::vector<std::string>{"docs"});
}

TEST_F(DependencyRecordingTest, SkillLockedAsADependencyBecomesOneRootEntry) {
    lock::ProjectLock lock = lock::ProjectLock::create();
    // The lock starts with "pdf" present as a dependency of "app", at depth 1. Adding it directly
    // has to turn that entry into a root instead of placing a second one beside it.
    lock.skills = {lock_entry("app", 0, std::nullopt), lock_entry("pdf", 1, "app")};
    lock.covered_roots = {"app"};
    lock.save(lock_path());

    add(local_skill("pdf", project() / "tools/pdf"));
    // The repeated add checks that recording is idempotent: neither the entry nor the covered root
    // may appear twice.
    add(local_skill("pdf", project() / "tools/pdf"));

    const lock::ProjectLock after = lock::ProjectLock::load(lock_path());
    EXPECT_EQ(after.covered_roots, (std::vector<std::string>{"app", "pdf"}));
    const std::vector<lock::ProjectLockedSkillEntry> pdf = lock_entries("pdf");
    ASSERT_EQ(pdf.size(), 1u);
    EXPECT_EQ(pdf[0].depth, 0u);
    EXPECT_EQ(pdf[0].parent_skill, std::nullopt);
    // The entry that used to be the parent must stay when its dependency is promoted.
    EXPECT_EQ(lock_entries("app").size(), 1u);
}

TEST_F(DependencyRecordingTest, FailuresBeforeAnythingIsWritten) {
    const model::SkillDefinition skill = local_skill("pdf", project() / "tools/pdf");
    // A SKILL.md beside the manifest is what makes it a skill-level one. The search stops there
    // even though the project's own manifest lies further up.
    scratch_.write("project/tools/own/SKILL.md", "---\nname: own\n---\n");
    scratch_.write("project/tools/own/skill-project.toml", "[metadata]\nid = \"own\"\n");
    scratch_.write("broken/skill-project.toml", "[metadata\n");
    // This folder is a sibling of `project`, so the upward search from it does not pass the
    // manifest written by the fixture.
    fs::create_directories(scratch_.path() / "nowhere");
    // The search would reach any manifest above the scratch folder.
    if (fs::exists(scratch_.path().parent_path() / "skill-project.toml")) GTEST_SKIP();

    struct Case {
        fs::path start;
        std::string text;
    };
    const Case cases[] = {
        {scratch_.path() / "nowhere",
         "Configuration error: skill-project.toml not found in this directory or any parent. Run `plumewise project "
         "init` at the project root before adding skills."},
        {project() / "tools/own",
         "Configuration error: Cannot add dependencies to a skill-level skill-project.toml (this directory contains "
         "SKILL.md); run the add from the project root instead."},
        {scratch_.path() / "broken",
         "Configuration error: Failed to load skill-project.toml: Parse error: TOML syntax error at line 1: "},
    };
    for (const Case& c : cases) {
        // Calls the function directly because the fixture's `add` is tied to the project folder,
        // while each case starts somewhere else.
        const std::string text = test::service_error_text([&] { add_dependencies_to_manifest(c.start, skill, {}); });
        // Only the start is compared, since the parse error continues with parser detail after the
        // line number.
        EXPECT_TRUE(text.starts_with(c.text)) << text;
    }
    // The refused skill-level manifest must keep its exact text, and no lock may appear beside it.
    EXPECT_EQ(testing::read_file(project() / "tools/own/skill-project.toml"), "[metadata]\nid = \"own\"\n");
    EXPECT_FALSE(fs::exists(project() / "tools/own/skills.lock"));
}

TEST_F(DependencyRecordingTest, UnreadableLockLeavesTheManifestAsItWas) {
    // A directory in place of the lock file makes loading fail without depending on file
    // permissions, which a privileged user would bypass.
    fs::create_directories(lock_path());
    const std::string before = testing::read_file(manifest_path());

    const std::string text = test::service_error_text([&] { add(local_skill("pdf", project() / "tools/pdf")); });

    EXPECT_TRUE(text.starts_with("Configuration error: Failed to load skills.lock: ")) << text;
    // Unchanged text means the lock problem stopped the add before a manifest entry was left
    // behind.
    EXPECT_EQ(testing::read_file(manifest_path()), before);
}

// Holds a file-size limit that a large lock exceeds and a small manifest does not.
class FileSizeLimit {
public:
    // By default SIGXFSZ terminates the process when a write passes the limit. Ignoring it first
    // turns such a write into an ordinary error (EFBIG) that the code under test can report.
    explicit FileSizeLimit(rlim_t bytes) : previous_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        // Lowering just the soft limit keeps the hard limit intact, so an unprivileged process can
        // raise the soft limit again in the destructor.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the setup in reverse order: the limit goes back up before the signal regains its
    // earlier handling, so no write meets the low limit with the default action active.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    // Both saved values describe process-wide state, so they must be put back before other tests
    // write files.
    void (*previous_handler_)(int);
    rlimit previous_{};
};

TEST_F(DependencyRecordingTest, LockThatCannotBeSavedLeavesTheManifestAsItWas) {
    lock::ProjectLock lock = lock::ProjectLock::create();
    // Two hundred entries push the lock above 16384 bytes, while the manifest stays a few lines
    // long.
    for (int i = 0; i < 200; ++i) lock.skills.push_back(lock_entry("skill-" + std::to_string(i), 0, std::nullopt));
    lock.save(lock_path());
    // If the lock fitted under the limit, saving would succeed and the checks below would test
    // nothing.
    ASSERT_GT(fs::file_size(lock_path()), 16384u);
    const std::string manifest_before = testing::read_file(manifest_path());
    const std::string lock_before = testing::read_file(lock_path());

    std::string text;
    {
        // The inner scope ends the limit before the checks run, because it applies to every file
        // the process writes, including any test report.
        const FileSizeLimit limit(16384);
        text = test::service_error_text([&] { add(local_skill("pdf", project() / "tools/pdf")); });
    }

    EXPECT_TRUE(text.starts_with("Configuration error: Failed to save skills.lock: IO error: ")) << text;
    // The manifest would fit under the limit, so its unchanged text comes from the add's handling
    // of the failed lock save. The old lock must also survive whole, not cut off at the limit.
    EXPECT_EQ(testing::read_file(manifest_path()), manifest_before);
    EXPECT_EQ(testing::read_file(lock_path()), lock_before);
}

TEST_F(DependencyRecordingTest, PlannedDependenciesGoIntoTheManifestOnly) {
    fs::create_directories(scratch_.path() / "elsewhere/ocr");
    const fs::path outside = fs::canonical(scratch_.path() / "elsewhere/ocr");

    // One origin lies inside the project and one outside, so a single call covers both the
    // relative and the absolute form. The `true` flag on "pdf" must survive the path rewrite.
    write_manifest_dependencies(project(), {{"pdf", model::Origin{model::LocalOrigin{project() / "tools/pdf", true}}, {"dev"}},
                                            {"ocr", model::Origin{model::LocalOrigin{outside, false}}, {}}});

    EXPECT_EQ(manifest_entry("pdf").origin, model::Origin(model::LocalOrigin{"tools/pdf", true}));
    EXPECT_EQ(manifest_entry("pdf").groups, std::vector<std::string>{"dev"});
    EXPECT_EQ(manifest_entry("ocr").origin, model::Origin(model::LocalOrigin{outside, false}));
    // An empty group list is stored as no list at all, which differs from an empty one when
    // compared.
    EXPECT_EQ(manifest_entry("ocr").groups, std::nullopt);
    EXPECT_FALSE(fs::exists(lock_path()));

    const fs::path missing = scratch_.path() / "missing";
    // The folder does not exist, so it cannot be made canonical, and the message repeats the path
    // as given. This is a validation error, whereas the failed adds above report configuration
    // errors.
    EXPECT_EQ(test::service_error_text([&] { write_manifest_dependencies(missing, {}); }),
              "Validation error: Manifest file not found: " + (missing / "skill-project.toml").string());
}

TEST(BundleOwnership, MembersAndOverridesKeepTheirFolders) {
    lock::ProjectLock lock = lock::ProjectLock::create();
    // "kit" is the bundle's own id and "pdf" its member. The cases below keep the two apart, since
    // a bundle's id does not count as one of its members.
    lock.bundles = {lock::ProjectLockedBundleEntry{"kit", "1.0.0", "a.zip", "d", {{"pdf", "d1", false}}}};
    lock.overrides = {lock::ProjectLockedPersonalOverride{"ocr", "local", "d2"}};
    struct Case {
        const char* id;
        bool member;
    };
    for (const Case& c : {Case{"pdf", true}, Case{"ocr", true}, Case{"kit", false}, Case{"other", false}}) {
        EXPECT_EQ(lock.is_bundle_member(c.id), c.member) << c.id;
        // With a lock present, this helper must be the exact opposite of membership. A personal
        // override such as "ocr" counts as owned too.
        EXPECT_EQ(not_owned_by_bundle(lock, c.id), !c.member) << c.id;
    }
    // Without a lock there is nothing to own the skill, so even "pdf" is free.
    EXPECT_TRUE(not_owned_by_bundle(std::nullopt, "pdf"));
}

// An entry is dropped when its id is in the superseded list or equals the id being replaced.
TEST(LockEntryFilter, DropsSupersededAndReplacedIds) {
    const std::vector<std::string> superseded = {"old", "older"};
    EXPECT_TRUE(keeps_lock_entry(lock_entry("kept", 0, std::nullopt), superseded, "pdf"));
    EXPECT_FALSE(keeps_lock_entry(lock_entry("older", 0, std::nullopt), superseded, "pdf"));
    // The replaced id goes even when it is locked at depth 1 under a parent, which leaves room for
    // one new root entry.
    EXPECT_FALSE(keeps_lock_entry(lock_entry("pdf", 1, "app"), superseded, "pdf"));
}

TEST(SkillsLockPath, BesideTheManifest) {
    EXPECT_EQ(skills_lock_path("/p/skill-project.toml"), fs::path("/p/skills.lock"));
    // A bare file name has no parent folder, and the result must stay bare instead of gaining a
    // leading slash or dot.
    EXPECT_EQ(skills_lock_path("skill-project.toml"), fs::path("skills.lock"));
}

}  // namespace
}  // namespace plumewise::core::manifest
