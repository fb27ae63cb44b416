// Restoring a project's bundles and personal overrides on a real project folder: the bundles come
// back from their cached archives, the overrides from their sources, and an override that cannot
// be restored leaves every override folder as it was.

#include "plumewise/core/bundles/bundle_restore.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "../model/service_error_text.hpp"
#include "bundle_archive_fixture.hpp"
#include "plumewise/core/bundles/bundle_declarations.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using core::test::error_text;
using fixtures::TestMembers;

// Members b and c are marked overridable because the fixture puts personal overrides on them.
// Member a never gets one, so its text shows whether the bundle's own content came back.
const TestMembers kTeamOfThree = {{"a", {.files = {{"SKILL.md", "# a\n"}}}},
                           {"b", {.files = {{"SKILL.md", "# b\n"}}, .overridable = true}},
                           {"c", {.files = {{"SKILL.md", "# c\n"}}, .overridable = true}}};

/// A project with the bundle "team" installed and personal overrides of b and c, each folder
/// holding its override as `bundle override` leaves it.
class BundleRestoreTest : public ::testing::Test {
public:
    // The manifest has to exist before the install, and the install has to finish before the
    // overrides, since override_with replaces folders and lock entries that the install created.
    BundleRestoreTest() {
        scratch_.write("project/skill-project.toml", "[dependencies]\n");
        const fs::path archive = scratch_.path() / "team-1.0.0.zip";
        fixtures::write_test_bundle(archive, "team", "1.0.0", kTeamOfThree);
        install_bundle_release(context_, archive, BundleInstallMode::add(), nullptr);
        // b goes in before c, so c is the last override in the lock. edit_locked_override and the
        // test that calls pop_back both count on that order.
        for (const std::string id : {"b", "c"}) override_with(id);
    }

    fs::path root() const { return context_.project_root; }
    // Just the scratch folder is canonicalised, because fs::canonical throws on a missing path and
    // tests still ask for the source of c after deleting it. The sources lie beside the project
    // folder, so tree() does not include them.
    fs::path source(const std::string& id) const { return fs::canonical(scratch_.path()) / "mine" / id; }

    // Brings manifest, lock and installed folder into agreement: declare_only writes the source
    // and the declaration, the lock entry records the source's origin and digest, and the
    // installed folder becomes a copy of the source. The digest can be taken only once the source
    // has been written.
    void override_with(const std::string& id) {
        declare_only(id);
        ProjectBundleState state = load_project_bundle_state(root());
        state.lock.overrides.push_back({.id = id, .origin = source(id).string(), .digest = model::content_digest_v2(source(id))});
        state.lock.save(root() / "skills.lock");
        // The bundle's folder must go first: a recursive fs::copy without an overwrite option
        // fails on an existing SKILL.md, and any other bundle file would stay mixed in with the
        // override.
        fs::remove_all(context_.skills_dir / id);
        fs::copy(source(id), context_.skills_dir / id, fs::copy_options::recursive);
    }
    /// Declares an override of `id` in skill-project.toml alone.
    void declare_only(const std::string& id) {
        // For b this writes mine/b/SKILL.md with the text "# my b", which differs from the
        // bundle's "# b", so a test can tell from the text which of the two is installed.
        scratch_.write("mine/" + id + "/SKILL.md", "# my " + id + "\n");
        ProjectBundleState state = load_project_bundle_state(root());
        state.declarations.overrides[id] = {.origin = source(id).string()};
        edit_bundle_declarations(root() / "skill-project.toml", state.declarations.bundles, state.declarations.overrides);
    }
    std::vector<BundleInstallOutcome> restore(bool locked = false, const BundleRestoreSeams& seams = {}) {
        return restore_bundle_overrides(context_, locked, nullptr, seams);
    }
    // Each call runs a complete restore, with whatever it changes on disk. Where a test streams
    // failure() into an assertion message, that second run happens only if the assertion fails.
    std::string failure(bool locked = false, const BundleRestoreSeams& seams = {}) {
        return error_text([&] { restore(locked, seams); });
    }
    std::string member(const std::string& id) const { return testing::read_file(context_.skills_dir / id / "SKILL.md"); }
    std::map<std::string, std::string> tree() const { return testing::tree_snapshot(root()); }

    testing::ScratchDir scratch_;
    // Must stay declared after scratch_, whose path it reads, because members are initialised in
    // declaration order.
    BundleContext context_{.project_root = fs::canonical(scratch_.path()) / "project",
                           .skills_dir = fs::canonical(scratch_.path()) / "project/skills",
                           .managed = {}};
};

TEST_F(BundleRestoreTest, ADeletedSkillsFolderComesBackWithTheOverridesInPlaceInEitherMode) {
    // Both modes share one project, so the locked pass starts from what the declared pass restored
    // and deletes the folder again.
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "declared");
        fs::remove_all(context_.skills_dir);
        const std::vector<BundleInstallOutcome> outcomes = restore(locked);
        // One bundle gives one outcome. The two restored overrides add none of their own.
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].bundle_id, "team");
        EXPECT_EQ(outcomes[0].version, "1.0.0");
        EXPECT_FALSE(outcomes[0].unchanged);
        EXPECT_EQ(member("a"), "# a\n");
        EXPECT_EQ(member("b"), "# my b\n");
        EXPECT_EQ(member("c"), "# my c\n");
        EXPECT_FALSE(fs::exists(root() / ".plumewise/recovery-required"));

        // A second restore over an intact project must report the bundle as unchanged and leave
        // every file in the snapshot the same, so restoring can be repeated freely.
        const auto before = tree();
        EXPECT_TRUE(restore(locked).at(0).unchanged);
        EXPECT_EQ(tree(), before);
    }
}

TEST_F(BundleRestoreTest, AProjectWithoutOverridesNeverAsksForTheLease) {
    // Read before the declarations are emptied, because the same overrides are put back further
    // down.
    const ProjectBundleState state = load_project_bundle_state(root());
    // The empty map removes the override declarations from the manifest only. The lock still lists
    // b and c, so it is the declaration that decides whether the lease is needed.
    edit_bundle_declarations(root() / "skill-project.toml", state.declarations.bundles, {});
    // Another writer holds the lease: an intact bundle and no declared override need none of it.
    const project_state::WriterLease other = project_state::WriterLease::acquire(root(), context_.skills_dir, "other");
    EXPECT_TRUE(restore().at(0).unchanged);

    // With the overrides declared again, the restore needs the lease that the other writer still
    // holds. Calling rfind from position 0 makes this a prefix test.
    edit_bundle_declarations(root() / "skill-project.toml", state.declarations.bundles, state.declarations.overrides);
    EXPECT_EQ(failure().rfind("Invalid operation: ", 0), 0u) << failure();
}

struct BrokenOverride {
    std::string name;
    // Gets the fixture itself, so that a case written outside the class can reach the project.
    // That is why the fixture's members are public.
    std::function<void(BundleRestoreTest&)> breakage;
    std::string error;  ///< "{c}" stands for the source folder of c
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const BrokenOverride& broken, std::ostream* out) { *out << broken.name; }

class BrokenOverrideTest : public BundleRestoreTest, public ::testing::WithParamInterface<BrokenOverride> {
};

// Changes the last override entry, which is c in this fixture, and saves the lock alone, so that
// the manifest and the lock can be made to disagree.
void edit_locked_override(BundleRestoreTest& test, const std::function<void(lock::ProjectLockedPersonalOverride&)>& edit) {
    lock::ProjectLock lock = load_project_bundle_state(test.root()).lock;
    edit(lock.overrides.back());
    lock.save(test.root() / "skills.lock");
}

TEST_P(BrokenOverrideTest, LeavesEveryOverrideFolderAsItWas) {
    // b is restored before c fails, and holds more than its source now: the snapshot puts it back.
    scratch_.write("project/skills/b/extra.md", "left by hand\n");
    // Runs before the snapshot is taken, so the comparison measures what the restore did and not
    // the damage done here.
    GetParam().breakage(*this);
    // Only the override folders are the snapshot's: the bundle step before it commits on its own.
    const auto before = testing::tree_snapshot(context_.skills_dir);
    std::string expected = GetParam().error;
    // The scratch path is known only once the fixture exists, while the parameters are built
    // earlier, so the path is filled in here. Texts without the mark stay as they are.
    if (const std::size_t at = expected.find("{c}"); at != std::string::npos) expected.replace(at, 3, source("c").string());
    EXPECT_EQ(failure(), expected);
    EXPECT_EQ(testing::tree_snapshot(context_.skills_dir), before);
    // A rollback that succeeds leaves no marker behind. The marker is expected only when the
    // recovery itself fails.
    EXPECT_FALSE(fs::exists(root() / ".plumewise/recovery-required"));
}

// The first two cases damage the source of c and expect an invalid operation. The last two make
// manifest and lock disagree, by origin for c and by a missing entry for d, and expect a
// configuration error.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenOverrideTest,
    ::testing::Values(
        BrokenOverride{"SourceDeleted", [](BundleRestoreTest& t) { fs::remove_all(t.source("c")); },
                       "Invalid operation: Personal override 'c' source is unavailable: {c}"},
        BrokenOverride{"SourceEdited", [](BundleRestoreTest& t) { t.scratch_.write("mine/c/SKILL.md", "# my c, edited\n"); },
                       "Invalid operation: Personal override 'c' no longer matches its locked digest"},
        BrokenOverride{"LockOriginDiffers",
                       [](BundleRestoreTest& t) { edit_locked_override(t, [](auto& entry) { entry.origin += "-moved"; }); },
                       "Configuration error: Personal override 'c' has different Manifest and Lock origins"},
        BrokenOverride{"MissingFromTheLock", [](BundleRestoreTest& t) { t.declare_only("d"); },
                       "Configuration error: Personal override 'd' is missing from skills.lock"}),
    [](const ::testing::TestParamInfo<BrokenOverride>& info) { return info.param.name; });

TEST_F(BundleRestoreTest, OwnershipChangedBeforeTheLeaseIsRefusedWithNothingWritten) {
    // With b gone the restore has something to write, so its absence at the end shows that the
    // refusal came before any override folder was touched.
    fs::remove_all(context_.skills_dir / "b");
    // Plays a second writer who drops c from the lock after the overrides were prepared but before
    // the lease is taken. What was prepared no longer fits the lock, so the caller is told to
    // retry.
    const BundleRestoreSeams seams{.before_lease = [&] {
        lock::ProjectLock lock = load_project_bundle_state(root()).lock;
        lock.overrides.pop_back();
        lock.save(root() / "skills.lock");
    }};
    EXPECT_EQ(failure(false, seams),
              "Invalid operation: Bundle ownership changed while overrides were being prepared; retry");
    EXPECT_FALSE(fs::exists(context_.skills_dir / "b"));
    EXPECT_FALSE(fs::exists(root() / ".plumewise/recovery-required"));
}

TEST_F(BundleRestoreTest, AFailedRecoveryKeepsTheLeaseMarkersForAPerson) {
    // The missing source is the first failure. It starts the recovery, which the seam below then
    // makes fail as well.
    fs::remove_all(source("c"));
    const BundleRestoreSeams seams{.before_restore = [&] {
        // A file where the skills folder stood: no override folder can be put back below it.
        fs::rename(context_.skills_dir, root() / "skills-moved");
        scratch_.write("project/skills", "not a folder");
    }};
    const std::string error = failure(false, seams);
    // The original cause has to open the message, followed by the recovery failure and the place
    // where the recovery inputs are kept, so that the second error does not hide the first.
    EXPECT_EQ(error.rfind("Override restoration failed: Invalid operation: Personal override 'c' source is unavailable: ", 0),
              0u)
        << error;
    EXPECT_NE(error.find("; recovery also failed: "), std::string::npos) << error;
    EXPECT_NE(error.find("; recovery inputs retained at "), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(root() / ".plumewise/recovery-required"));
}

TEST_F(BundleRestoreTest, ALockedRestoreRefusesACachedArchiveThatIsNotTheLockedRelease) {
    TestMembers other = kTeamOfThree;
    // Name and version stay team 1.0.0 and only the text of a differs, so nothing but the contents
    // can give the swapped archive away.
    other["a"].files["SKILL.md"] = "# a, rebuilt\n";
    fixtures::write_test_bundle(root() / ".plumewise/bundles/team-1.0.0.zip", "team", "1.0.0", other);
    // Taken after the archive was swapped, so equality means that the refused restore itself wrote
    // nothing.
    const auto before = tree();
    EXPECT_EQ(failure(true), "Validation error: Locked bundle 'team@1.0.0' does not match its cached artifact");
    EXPECT_EQ(tree(), before);
}

TEST_F(BundleRestoreTest, AnArtifactPathLeavingTheProjectIsRefusedBeforeItIsOpened) {
    ProjectBundleState state = load_project_bundle_state(root());
    // A real archive is put at the outside path, so opening it would work and the failure cannot
    // come from a missing file.
    fs::copy(root() / ".plumewise/bundles/team-1.0.0.zip", scratch_.path() / "outside.zip");
    state.declarations.bundles["team"].artifact = "../outside.zip";
    edit_bundle_declarations(root() / "skill-project.toml", state.declarations.bundles, state.declarations.overrides);
    EXPECT_NE(failure().find("../outside.zip"), std::string::npos) << failure();
}

}  // namespace
}  // namespace plumewise::core::bundles
