// The apply engine on real archives and a real project folder: what an install writes, which
// requests are no-ops, and which the project refuses before anything is written.

#include "plumewise/core/bundles/bundle_apply.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../model/service_error_text.hpp"
#include "bundle_archive_fixture.hpp"
#include "plumewise/core/bundles/bundle_history.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using fixtures::TestMembers;

// The release most tests install. Its members differ in policy, a required and b overridable, and
// the map keeps them in id order, which is the order the tests expect in changed_skills and in the
// lock.
const TestMembers kTeam = {{"a", {.files = {{"SKILL.md", "# a\n"}}}},
                           {"b", {.files = {{"SKILL.md", "# b\n"}, {"ref/notes.md", "notes\n"}}, .overridable = true}}};

// Gives each test a project with an empty dependency table and an empty skills folder. Archives
// are built beside the project folder, not inside it, so tree() shows only what the engine itself
// wrote there.
class BundleApplyTest : public ::testing::Test {
protected:
    BundleApplyTest() {
        scratch_.write("project/skill-project.toml", "[dependencies]\n");
        fs::create_directories(context_.skills_dir);
    }

    fs::path root() const { return context_.project_root; }
    fs::path archive(const std::string& version, const TestMembers& members, const std::string& id = "team") const {
        // The counter keeps file names apart, so a test can hold two archives of the same id and
        // version with different contents without one overwriting the other.
        const fs::path path = scratch_.path() / "archives" / (id + "-" + version + "-" + std::to_string(++count_) + ".zip");
        fs::create_directories(path.parent_path());
        fixtures::write_test_bundle(path, id, version, members);
        return path;
    }
    BundleInstallOutcome install(const fs::path& path, const BundleInstallMode& mode = BundleInstallMode::add()) {
        return install_bundle_release(context_, path, mode, nullptr);
    }
    // Runs an install that is expected to fail and hands back the text of its error, for
    // comparison with the full message.
    std::string failure(const fs::path& path, const BundleInstallMode& mode) {
        return service_error_text([&] { install(path, mode); });
    }
    ProjectBundleState state() const { return load_project_bundle_state(root()); }
    std::map<std::string, std::string> tree() const { return testing::tree_snapshot(root()); }

    testing::ScratchDir scratch_;
    // Built from scratch_, which therefore has to be declared first. The path is made canonical so
    // that a scratch folder reached through a symbolic link doesn't make the paths used here
    // differ from resolved ones.
    BundleContext context_{.project_root = fs::canonical(scratch_.path()) / "project",
                           .skills_dir = fs::canonical(scratch_.path()) / "project/skills",
                           .managed = {}};
    // Mutable because archive() is const and still has to number its files.
    mutable int count_ = 0;
};

TEST_F(BundleApplyTest, AnAddPlacesTheMembersAndRecordsTheReleaseInManifestLockHistoryAndStore) {
    const fs::path path = archive("1.2.0", kTeam);
    const BundleInstallOutcome outcome = install(path);

    EXPECT_EQ(outcome.bundle_id, "team");
    EXPECT_EQ(outcome.version, "1.2.0");
    EXPECT_EQ(outcome.changed_skills, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(outcome.unchanged);
    EXPECT_FALSE(outcome.release_failure);
    EXPECT_EQ(testing::read_file(context_.skills_dir / "b/ref/notes.md"), "notes\n");

    const ProjectBundleState after = state();
    const std::string artifact = ".plumewise/bundles/team-1.2.0.zip";
    EXPECT_EQ(after.declarations.bundles.at("team"), (BundleDependency{.version = "1.2.0", .artifact = artifact}));
    ASSERT_EQ(after.lock.bundles.size(), 1u);
    const lock::ProjectLockedBundleEntry& entry = after.lock.bundles[0];
    // Reading the source archive separately gives the expected digests, so the lock is checked
    // against the contents and not against values copied from the outcome.
    const BundleArchive read = read_bundle_archive(path);
    EXPECT_EQ(entry.artifact, artifact);
    EXPECT_EQ(entry.digest, read.release_digests.current);
    ASSERT_EQ(entry.members.size(), 2u);
    // Index 1 is b because the entries follow the id order. Its policy has to reach the project
    // lock, since later checks decide from it whether a personal override is acceptable.
    EXPECT_EQ(entry.members[1], (lock::ProjectLockedBundleMember{
                                    .id = "b", .digest = read.members.at("b").digests.current, .overridable = true}));
    // The store keeps a byte-for-byte copy of the artifact, which a locked restore can install
    // from later.
    EXPECT_EQ(testing::read_file(root() / artifact), testing::read_file(path));
    EXPECT_EQ(load_bundle_history(root()).releases.at("team@1.2.0"), read.release_digests.current);
    // The lease is gone, markers and backups with it.
    EXPECT_FALSE(fs::exists(root() / ".plumewise/recovery-required"));
    // The recovery folder itself stays behind; what matters is that nothing is left in it.
    EXPECT_TRUE(fs::is_empty(root() / ".plumewise/recovery"));
}

TEST_F(BundleApplyTest, AddingTheInstalledReleaseAgainTakesNoLeaseAndTouchesNothing) {
    install(archive("1.2.0", kTeam));
    // Taken before the other lease exists, so the marker files that lease writes are not part of
    // the expected tree.
    const auto before = tree();
    // Another writer holds the lease: a no-op must not even ask for it.
    const project_state::WriterLease other = project_state::WriterLease::acquire(root(), context_.skills_dir, "other");
    // A second file with the same contents: the release is recognised by what it holds, not by the
    // path it came from.
    const BundleInstallOutcome outcome = install(archive("1.2.0", kTeam));
    EXPECT_TRUE(outcome.unchanged);
    EXPECT_TRUE(outcome.changed_skills.empty());
    EXPECT_EQ(outcome.version, "1.2.0");
    auto now = tree();
    // These two markers belong to the other writer's lease. With them taken out, the tree has to
    // equal the earlier snapshot exactly.
    now.erase(".plumewise/recovery-required");
    now.erase("skills/.plumewise-recovery-required");
    EXPECT_EQ(now, before);
}

TEST_F(BundleApplyTest, RequestsTheProjectRefusesWriteNothing) {
    install(archive("1.0.0", kTeam));
    const TestMembers edited = {{"a", {.files = {{"SKILL.md", "# a, edited\n"}}}}};
    struct Case {
        fs::path archive;
        BundleInstallMode mode;
        std::string error;
    };
    // The project holds team 1.0.0 here. In turn: an add of another version, the same version with
    // other contents, an update whose artifact carries another id, an update of a bundle that was
    // never installed, and a declared restore whose artifact carries another id.
    const std::vector<Case> cases = {
        {archive("2.0.0", kTeam), BundleInstallMode::add(),
         "Invalid operation: Bundle 'team' is already installed at 1.0.0; use 'plumewise bundle update team --from "
         "<artifact>'"},
        {archive("1.0.0", edited), BundleInstallMode::add(),
         "Validation error: Bundle release 'team@1.0.0' is immutable: its contents differ from the installed digest"},
        {archive("1.0.0", kTeam, "other"), BundleInstallMode::update("team"),
         "Invalid operation: Bundle artifact identifies 'other', not requested bundle 'team'"},
        {archive("1.0.0", kTeam, "other"), BundleInstallMode::update("other"),
         "Skill not found: Bundle 'other' is not installed"},
        {archive("1.0.0", kTeam, "other"), BundleInstallMode::declared("team"),
         "Invalid operation: Declared bundle 'team' does not match artifact identity 'other'"},
    };
    const auto before = tree();
    for (const Case& c : cases) {
        EXPECT_EQ(failure(c.archive, c.mode), c.error);
        // Compared after every refusal, so a stray write is reported with the request that caused
        // it.
        EXPECT_EQ(tree(), before) << c.error;
    }
}

TEST_F(BundleApplyTest, AReleaseTheHistoryKnowsIsImmutableEvenWhenNoLongerInstalled) {
    install(archive("1.0.0", kTeam));
    // Emptying the lock while the history file stays makes the release known but no longer
    // installed. The message then speaks of the previously known digest instead of the installed
    // one.
    ProjectBundleState removed = state();
    removed.lock.bundles.clear();
    removed.lock.save(root() / "skills.lock");
    EXPECT_EQ(failure(archive("1.0.0", {{"a", {.files = {{"SKILL.md", "# other\n"}}}}}), BundleInstallMode::add()),
              "Validation error: Bundle release 'team@1.0.0' is immutable: its contents differ from the previously "
              "known digest");
}

TEST_F(BundleApplyTest, AMemberThatAlreadyHoldsTheContentIsNeitherAskedNorCopied) {
    // The same bytes as member a of kTeam, put there before any install has run.
    scratch_.write("project/skills/a/SKILL.md", "# a\n");
    struct ::stat before {};
    ::stat((context_.skills_dir / "a").c_str(), &before);
    // A gate that refuses every change: only the member that needs writing reaches it.
    context_.managed = std::make_shared<const managed::ManagedLoad>(managed::SettingsUnusable{"bad key"});
    const fs::path path = archive("1.0.0", kTeam);
    // The refusal can only come from b, because a needs no change. It also has to come before b is
    // written.
    EXPECT_EQ(failure(path, BundleInstallMode::add()),
              "Validation error: the managed settings can't be used: bad key");
    EXPECT_FALSE(fs::exists(context_.skills_dir / "b"));

    context_.managed.reset();
    EXPECT_EQ(install(path).changed_skills, std::vector<std::string>{"b"});
    struct ::stat after {};
    ::stat((context_.skills_dir / "a").c_str(), &after);
    // A folder that was swapped for a fresh copy would normally have another inode, even with
    // equal contents.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(BundleApplyTest, UpdateRepairsADeletedMemberAndDropsOnlyWhatNothingElseKeeps) {
    TestMembers three = kTeam;
    three["c"] = {.files = {{"SKILL.md", "# c\n"}}};
    install(archive("1.0.0", three));
    const fs::path same = archive("1.0.0", three);
    // With the members in place, an update to the same release is a no-op.
    EXPECT_TRUE(install(same, BundleInstallMode::update("team")).unchanged);

    // The lock still matches the archive now, but the folder on disk is gone, so the same request
    // has work to do and reports c alone.
    fs::remove_all(context_.skills_dir / "c");
    BundleInstallOutcome repaired = install(same, BundleInstallMode::update("team"));
    EXPECT_EQ(repaired.changed_skills, std::vector<std::string>{"c"});
    EXPECT_TRUE(fs::exists(context_.skills_dir / "c/SKILL.md"));

    // b is also a direct dependency: 2.0.0 drops b and c, but only c goes.
    scratch_.write("project/skill-project.toml",
                   "[dependencies]\nb = { origin = { type = \"local\", path = \"skills/b\" } }\n\n"
                   "[bundles.team]\nversion = \"1.0.0\"\nartifact = \".plumewise/bundles/team-1.0.0.zip\"\n");
    // Release 2.0.0 carries a with the contents it already has, so a is not reported. A removed
    // member counts as changed, which is why c appears in the list.
    const BundleInstallOutcome updated =
        install(archive("2.0.0", {{"a", kTeam.at("a")}}), BundleInstallMode::update("team"));
    EXPECT_EQ(updated.changed_skills, std::vector<std::string>{"c"});
    EXPECT_TRUE(fs::exists(context_.skills_dir / "b"));
    EXPECT_FALSE(fs::exists(context_.skills_dir / "c"));
    EXPECT_EQ(state().declarations.bundles.at("team").version, "2.0.0");
}

TEST_F(BundleApplyTest, ALockedRestoreIsANoOpWhileIntactAndPutsBackWhatIsMissing) {
    const fs::path path = archive("1.0.0", kTeam);
    install(path);
    // Copied out of the lock, so that it can serve as the request and as the expected value after
    // the restore.
    const lock::ProjectLockedBundleEntry entry = state().lock.bundles.at(0);
    const fs::path cached = root() / entry.artifact;
    EXPECT_TRUE(install(cached, BundleInstallMode::locked(entry)).unchanged);

    fs::remove_all(context_.skills_dir / "a");
    const BundleInstallOutcome restored = install(cached, BundleInstallMode::locked(entry));
    EXPECT_EQ(restored.changed_skills, std::vector<std::string>{"a"});
    // A restore puts folders back but must leave the recorded entry as it was.
    EXPECT_EQ(state().lock.bundles.at(0), entry);
    EXPECT_TRUE(install(cached, BundleInstallMode::declared("team")).unchanged);
}

// The folder holds personal contents whose digest differs from the one the bundle records, so it
// passes only through the override entry in the lock.
TEST(BundleMembersIntact, ExpectsAPersonalOverrideOnlyWhereNoBundleRequiresTheMember) {
    const testing::ScratchDir scratch;
    scratch.write("skills/a/SKILL.md", "# mine\n");
    const std::string mine = model::content_digest_v2(scratch.path() / "skills/a");
    const std::vector<lock::ProjectLockedBundleMember> members = {{.id = "a", .digest = "sha256-tree-v2:other", .overridable = true}};
    lock::ProjectLock lock;
    lock.overrides.push_back({.id = "a", .origin = "/mine", .digest = mine});
    lock.bundles.push_back({.id = "team", .version = "1.0.0", .artifact = "", .digest = "", .members = members});
    EXPECT_TRUE(bundle_members_intact(scratch.path() / "skills", members, lock));

    // A second bundle now requires the same id without allowing overrides. That outweighs the
    // personal copy, even though the member list being checked still says overridable.
    lock.bundles.push_back({.id = "strict", .version = "1.0.0", .artifact = "", .digest = "",
                            .members = {{.id = "a", .digest = "sha256-tree-v2:other", .overridable = false}}});
    EXPECT_FALSE(bundle_members_intact(scratch.path() / "skills", members, lock));
    // With no skills folder and no override to appeal to, the member simply counts as not intact.
    EXPECT_FALSE(bundle_members_intact(scratch.path() / "missing", members, {}));
}

}  // namespace
}  // namespace plumewise::core::bundles
