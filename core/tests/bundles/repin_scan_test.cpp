// The re-pin scan over a real project: member folders installed from the same files a bundle
// archive was written from, a lock whose digests were turned into the legacy form with the
// program's own legacy digest, a bundle history and the cached artifact store.

#include "plumewise/core/bundles/repin_scan.hpp"

#include <gtest/gtest.h>

#include "bundle_archive_fixture.hpp"
#include "plumewise/core/bundles/bundle_archive.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/model/content_digest.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using fixtures::TestMembers;
using lock::RepinOutcome;
using lock::RepinRecord;
using lock::RepinRecordKind;

// One map feeds both the installed folders and the archive, so their digests agree until a test
// changes a file. "doc" may be overridden and "pdf" may not.
const TestMembers kOverridableDocAndPdf = {
    {"doc", {.files = {{"SKILL.md", "# doc\n"}}, .overridable = true}},
    {"pdf", {.files = {{"SKILL.md", "# pdf\n"}, {"a.txt", "a"}}}},
};
// Relative to the project root, which is the form the lock stores. Tests put root() in front of it
// to reach the file.
const std::string kArtifact = ".plumewise/bundles/team-1.0.0.zip";

class RepinScanTest : public ::testing::Test {
protected:
    // The archive is built from the member map and not from the installed folders. Overwriting the
    // installed "doc" at the end therefore leaves the packaged "doc" as it was, and the two have
    // different digests from then on.
    RepinScanTest() {
        fixtures::write_test_members(scratch_, "proj/skills", kOverridableDocAndPdf);
        fs::create_directories(root() / ".plumewise/bundles");
        fixtures::write_test_bundle(root() / kArtifact, "team", "1.0.0", kOverridableDocAndPdf);
        scratch_.write("proj/skills/solo/SKILL.md", "# solo\n");
        // The personal override of "doc": other content in its installed folder.
        scratch_.write("proj/skills/doc/SKILL.md", "# my doc\n");
    }

    fs::path root() const { return scratch_.path() / "proj"; }
    fs::path skills() const { return root() / "skills"; }
    fs::path lock_file() const { return root() / "skills.lock"; }
    std::string legacy(const std::string& id) const { return model::legacy_content_digest(skills() / id); }
    std::string current(const std::string& id) const { return model::content_digest_v2(skills() / id); }
    // The digest function reads a folder, and the installed "doc" no longer holds the packaged
    // content. The members are therefore written out again into a scratch folder that lives just
    // for this call.
    std::string packaged_legacy(const std::string& id) const {
        const testing::ScratchDir packaged;
        fixtures::write_test_members(packaged, "skills", kOverridableDocAndPdf);
        return model::legacy_content_digest(packaged.path() / "skills" / id);
    }
    DigestPair release_digests() const { return read_bundle_archive(root() / kArtifact).release_digests; }

    /// The lock as an older program would have written it: every digest legacy.
    lock::ProjectLock legacy_lock(bool with_override = true) const {
        // Digests are taken from the folders as they stand at the time of the call, so a test must
        // change installed files before it builds the lock if the lock is to reflect them.
        lock::ProjectLock lock = lock::ProjectLock::create();
        lock::ProjectLockedSkillEntry solo;
        solo.id = solo.name = "solo";
        solo.origin = model::LocalOrigin{"src/solo"};
        solo.resolved = {"1.0.0", std::nullopt, legacy("solo")};
        lock.skills = {solo};
        lock::ProjectLockedBundleEntry bundle{.id = "team", .version = "1.0.0", .artifact = kArtifact};
        // "doc" takes its digest from the packaged content because its folder holds the override.
        // "pdf" can use its installed folder, which still equals the packaged one.
        bundle.members = {{"doc", packaged_legacy("doc"), true}, {"pdf", legacy("pdf"), false}};
        // Must follow the member list, since release_of hashes the members found in the entry.
        bundle.digest = release_of(bundle);
        lock.bundles = {bundle};
        // The override records the installed "# my doc" content, so "doc" appears in the lock with
        // two different digests: this one and the packaged one in the bundle.
        if (with_override) lock.overrides = {{"doc", "local:mine", legacy("doc")}};
        return lock;
    }
    // The digest covers the id, the version and each member's digest and overridable flag. The map
    // is keyed by member id, so the order of the members in the entry has no effect on the result.
    static std::string release_of(const lock::ProjectLockedBundleEntry& entry) {
        std::map<std::string, BundleArchiveLockMember> members;
        for (const auto& member : entry.members) members[member.id] = {member.digest, member.overridable};
        return compute_release_digest(entry.id, entry.version, members);
    }
    void write(const lock::ProjectLock& lock) const { scratch_.write("proj/skills.lock", lock.serialize()); }
    // The second key has no id@version form. It carries the same digest as the valid one, so when
    // the scan gives no record for it, the key must be the reason and not the digest.
    void write_history(const std::string& digest) const {
        scratch_.write("proj/.plumewise/bundle-history.toml", "[releases]\n\"team@1.0.0\" = \"" + digest + "\"\n"
                                                         "\"not a key\" = \"" + digest + "\"\n");
    }
    lock::RepinPlan scan() const { return verify_cached_bundle_artifacts(root(), skills()); }
    // Returns the first bundle record and throws if there is none, which fails the test instead of
    // reading past the end. The reference points into the plan, so it must not be used once that
    // plan is assigned again.
    const RepinRecord& bundle_record(const lock::RepinPlan& plan) const {
        for (const RepinRecord& record : plan.records) {
            if (record.kind == RepinRecordKind::Bundle) return record;
        }
        throw std::logic_error("no bundle record");
    }

    testing::ScratchDir scratch_;
};

TEST_F(RepinScanTest, ProvesEveryLegacyDigestAndDerivesTheNewReleaseDigestFromTheNewMemberDigests) {
    const lock::ProjectLock lock = legacy_lock();
    write(lock);
    write_history(release_digests().legacy);
    // The archive gives both forms of the packaged digest. They are the expected old and new
    // values for "doc", whose installed folder cannot supply them.
    const DigestPair packaged_doc = read_bundle_archive(root() / kArtifact).members.at("doc").digests;

    const lock::RepinPlan plan = scan();
    // The expected release digest is worked out by hand: copy the entry, swap each member digest
    // for its current form, then hash the entry again with release_of.
    lock::ProjectLockedBundleEntry repinned = lock.bundles[0];
    repinned.members = {{"doc", packaged_doc.current, true}, {"pdf", current("pdf"), false}};
    // The comparison depends on order: the locked skill, the bundle, the override, and the history
    // release last. Other tests rely on this when they read records.back().
    const std::vector<RepinRecord> expected = {
        {.kind = RepinRecordKind::Skill, .id = "solo", .file = lock_file(), .recorded_digest = legacy("solo"),
         .outcome = RepinOutcome::repinned(current("solo"))},
        // "doc" is overridden: proven from the packaged content, not from its installed folder.
        {.kind = RepinRecordKind::Bundle, .id = "team", .version = "1.0.0", .file = lock_file(),
         .recorded_digest = lock.bundles[0].digest,
         .member_updates = {{"doc", packaged_doc.legacy, packaged_doc.current}, {"pdf", legacy("pdf"), current("pdf")}},
         .outcome = RepinOutcome::repinned(release_of(repinned))},
        {.kind = RepinRecordKind::Override, .id = "doc", .file = lock_file(), .recorded_digest = legacy("doc"),
         .outcome = RepinOutcome::repinned(current("doc"))},
        {.kind = RepinRecordKind::BundleHistory, .id = "team@1.0.0", .file = root() / ".plumewise/bundle-history.toml",
         .recorded_digest = release_digests().legacy, .outcome = RepinOutcome::repinned(release_digests().current)},
    };
    EXPECT_EQ(plan.records, expected);
    // Cross-check of two routes: the digest derived from the updated lock members equals the one
    // the archive reports for itself.
    EXPECT_EQ(release_of(repinned), release_digests().current);
    EXPECT_TRUE(plan.legacy_artifacts.empty());

    // A history already in the current form, and a lock without legacy digests, give nothing.
    write_history(release_digests().current);
    // The history is already current and the new lock has no entries, so neither file gives the
    // scan anything to record.
    scratch_.write("proj/skills.lock", lock::ProjectLock::create().serialize());
    EXPECT_EQ(scan(), lock::RepinPlan{});
}

TEST_F(RepinScanTest, ABundleThatCannotBeProvenSaysWhyAndKeepsNoMemberUpdates) {
    // change edits the finished lock, or the installed files, just before the lock is written.
    // Each case thus starts from a bundle that could be proven and breaks one thing.
    struct Case {
        const char* name;
        std::function<void(lock::ProjectLock&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"release digest edited by hand",
         [](lock::ProjectLock& lock) { lock.bundles[0].digest = std::string(64, '0'); },
         "release digest does not match its member digests"},
        {"legacy member deleted", [&](lock::ProjectLock&) { fs::remove_all(skills() / "pdf"); },
         "member 'pdf': content is not installed"},
        {"overridden member with its packaged content changed",
         [&](lock::ProjectLock& lock) {
             // Records the digest of the override as if it were the packaged one. The release
             // digest is computed again on the next line; otherwise the scan would stop at the
             // release mismatch of the first case and not reach the member check.
             lock.bundles[0].members[0].digest = legacy("doc");
             lock.bundles[0].digest = release_of(lock.bundles[0]);
         },
         "member 'doc': the member is overridden, and its packaged content in the cached artifact does not match the "
         "legacy digest"},
        {"artifact path leaving the project",
         [](lock::ProjectLock& lock) { lock.bundles[0].artifact = "../team-1.0.0.zip"; },
         "Bundle artifact path '../team-1.0.0.zip' must be a relative path inside the project"},
    };
    for (const Case& c : cases) {
        // One case deletes the "pdf" folder, and legacy_lock hashes that folder, so it is put back
        // before each lock is built.
        fixtures::write_test_members(scratch_, "proj/skills", {{"pdf", kOverridableDocAndPdf.at("pdf")}});
        lock::ProjectLock lock = legacy_lock();
        c.change(lock);
        write(lock);
        const lock::RepinPlan plan = scan();
        const RepinRecord& record = bundle_record(plan);
        EXPECT_EQ(record.outcome, RepinOutcome::refused(c.error)) << c.name;
        // A refusal drops the updates of the whole bundle, including members that could have been
        // proven alone, such as "pdf" when "doc" is at fault.
        EXPECT_TRUE(record.member_updates.empty()) << c.name;
    }
}

TEST_F(RepinScanTest, WithoutTheArtifactAnOverriddenMemberFailsAndHistoryFollowsTheLockRecord) {
    write(legacy_lock());
    // The history gets the very digest that the lock's bundle entry holds. With the artifact gone,
    // this shared value is what ties the release to the lock record.
    write_history(legacy_lock().bundles[0].digest);
    fs::remove(root() / kArtifact);

    lock::RepinPlan plan = scan();
    const RepinRecord& bundle = bundle_record(plan);
    ASSERT_TRUE(bundle.outcome.error);
    // Just the start is compared, because the message goes on with the reason the archive could
    // not be read.
    EXPECT_TRUE(bundle.outcome.error->starts_with(
        "member 'doc': the member is overridden, so its packaged content is checked instead, but the cached artifact "
        "could not be read: "))
        << *bundle.outcome.error;
    EXPECT_EQ(plan.records.back().kind, RepinRecordKind::BundleHistory);
    EXPECT_EQ(plan.records.back().outcome,
              RepinOutcome::refused("the cached artifact is missing and the bundle's Lock entry is left as is"));

    // Without the override the bundle is proven from its installed folders, and the history
    // release takes the lock record's new digest.
    scratch_.write("proj/skills/doc/SKILL.md", "# doc\n");
    // Both steps are needed: the installed "doc" gets its packaged content back, and the lock
    // drops the override. The scan then checks the folder itself and no longer asks for the
    // missing archive.
    write(legacy_lock(false));
    plan = scan();
    ASSERT_TRUE(bundle_record(plan).repinnable());
    // Comparing the complete outcome also compares the new digest, so the history has to end up
    // with the same value as the lock.
    EXPECT_EQ(plan.records.back().outcome, bundle_record(plan).outcome);

    // A history digest that no lock record shares is skipped.
    write_history(std::string(64, 'e'));
    // The solo and bundle records are still there, so back() is valid. A history record would come
    // last, so a different kind in that place means it was skipped.
    EXPECT_NE(scan().records.back().kind, RepinRecordKind::BundleHistory);
}

TEST_F(RepinScanTest, ListsEachCachedArtifactThatDeclaresLegacyDigestsOnce) {
    fixtures::write_test_bundle(root() / kArtifact, "team", "1.0.0", kOverridableDocAndPdf, DigestForm::Legacy);
    // The copy has the same bytes under an upper-case extension. The expected list leaves it out,
    // along with junk.zip, which cannot be read as an archive.
    fs::copy_file(root() / kArtifact, root() / ".plumewise/bundles/copy.ZIP");
    scratch_.write("proj/.plumewise/bundles/junk.zip", "not a zip");
    fixtures::write_test_bundle(scratch_.path() / "outside.zip", "team", "1.0.0", kOverridableDocAndPdf, DigestForm::Legacy);
    // The lock names the listed artifact again; its members are current, so it has no record.
    lock::ProjectLock lock = legacy_lock();
    lock.skills.clear();
    lock.overrides.clear();
    // With current member digests the bundle gives no record, even though its release digest is
    // still the one legacy_lock computed.
    lock.bundles[0].members = {{"doc", current("doc"), true}, {"pdf", current("pdf"), false}};
    // The entry is copied after its members were changed, so both entries have current digests and
    // differ just in id and artifact.
    lock.bundles.push_back(lock.bundles[0]);
    lock.bundles[1].id = "elsewhere";
    lock.bundles[1].artifact = (scratch_.path() / "outside.zip").string();
    write(lock);
    // The project artifact can now be found in the cache folder, in the lock and here with a
    // leading "./". The outside archive is named by absolute path in the lock and by "../" here.
    scratch_.write("proj/skill-project.toml", "[bundles.team]\nversion = \"1.0.0\"\nartifact = \"./" + kArtifact + "\"\n"
                                         "[bundles.far]\nversion = \"1.0.0\"\nartifact = \"../outside.zip\"\n");

    const lock::RepinPlan plan = scan();
    EXPECT_TRUE(plan.records.empty());
    // One entry in the plain relative form: the three ways to the project artifact fall together,
    // and the archive outside the project is not listed although it declares legacy digests too.
    EXPECT_EQ(plan.legacy_artifacts, std::vector<fs::path>{kArtifact});
}

}  // namespace
}  // namespace plumewise::core::bundles
