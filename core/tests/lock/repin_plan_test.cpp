/*
 * Covers the planning half of re-pinning, which finds records whose digest is in the legacy form
 * and works out the new digest from the installed content. One test checks which recorded texts
 * count as legacy, the next two check how one installed folder is proved against its digest, and
 * the last runs a plan over a whole global lock. A record that cannot be proved carries a refusal
 * in its outcome, while an unreadable lock file makes the whole plan throw.
 */
#include "plumewise/core/lock/repin_plan.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::lock {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;

TEST(ParseRecordedDigest, OnlyExactlySixtyFourLowerCaseHexDigitsAreLegacy) {
    const std::string hex(64, 'a');
    struct Case {
        std::optional<std::string> recorded;
        bool legacy;
    };
    // The accepted texts cover both ends of the digit ranges, 0 and f. The refused ones each miss
    // the form by one thing: upper case, 63 or 65 characters, a letter past f, or a prefix before
    // an otherwise valid 64-digit text.
    const Case cases[] = {
        {hex, true},
        {std::string(32, '0') + std::string(32, 'f'), true},
        {std::string(64, 'A'), false},
        {std::string(63, 'a'), false},
        {std::string(65, 'a'), false},
        {std::string(63, 'a') + "g", false},
        {"sha256-tree-v2:" + hex, false},
        {"", false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_recorded_digest(c.recorded), c.legacy ? c.recorded : std::nullopt) << c.recorded.value_or("(none)");
    }
}

class RecomputeTest : public ::testing::Test {
protected:
    // scratch_ is declared last but is still ready here, because members are initialised before
    // the constructor body runs.
    RecomputeTest() { scratch_.write("skills/pdf/SKILL.md", "# pdf\n"); }
    fs::path skills() const { return scratch_.path() / "skills"; }

    testing::ScratchDir scratch_;
};

TEST_F(RecomputeTest, ProvesTheInstalledFolderOrSaysWhyNot) {
    const std::string legacy = model::legacy_content_digest(skills() / "pdf");
    // A plain file at the place where the skill's folder should be counts as not installed, just
    // like a missing path.
    scratch_.write("skills/scope", "a file, not a folder");
    struct Case {
        std::string id;
        std::string legacy_digest;
        RepinOutcome expected;
    };
    // The new digest is given only when the content still matches the old one; 64 zeros have the
    // right form but do not match, so the record is refused instead of pinned to changed content.
    // The id "../pdf" is refused by its form, with a message of its own, and not as missing
    // content.
    const Case cases[] = {
        {"pdf", legacy, RepinOutcome::repinned(model::content_digest_v2(skills() / "pdf"))},
        {"pdf", std::string(64, '0'), RepinOutcome::refused("installed content does not match the legacy digest")},
        {"gone", legacy, RepinOutcome::refused("content is not installed")},
        {"scope", legacy, RepinOutcome::refused("content is not installed")},
        {"../pdf", legacy, RepinOutcome::refused("'../pdf' is not a valid skill id")},
    };
    for (const Case& c : cases) EXPECT_EQ(recompute_installed_digest(c.legacy_digest, skills(), c.id), c.expected) << c.id;
}

TEST_F(RecomputeTest, AnUnreadableFolderIsARecordErrorNotAFailure) {
    // The legacy digest is taken before the link is added, while the folder can still be read.
    const std::string legacy = model::legacy_content_digest(skills() / "pdf");
    fs::create_symlink("SKILL.md", skills() / "pdf/link");
    const RepinOutcome outcome = recompute_installed_digest(legacy, skills(), "pdf");
    // This has to be an ASSERT, since the next line dereferences the error.
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->starts_with("content could not be read: ")) << *outcome.error;
}

TEST_F(RecomputeTest, GlobalPlanningRecordsLegacySkillsInLockOrderAndLabelsThem) {
    const fs::path lock_file = scratch_.path() / "cfg/global-skills.lock";
    // The lock file does not exist yet, and that gives an empty plan, not an error.
    EXPECT_EQ(plan_global_repin(lock_file, skills()), RepinPlan{});

    GlobalLock lock = GlobalLock::create();
    const std::string legacy = model::legacy_content_digest(skills() / "pdf");
    // Of the four entries only "pdf" and "gone" hold a legacy digest. "current" has the prefixed
    // form and "none" has no checksum, so neither gets a record, and the plan has two.
    for (const auto& [id, checksum] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"pdf", legacy}, {"current", "sha256-tree-v2:" + legacy}, {"none", std::nullopt}, {"gone", legacy}}) {
        GlobalLockedSkillEntry entry;
        entry.id = id;
        entry.name = id;
        entry.origin = model::LocalOrigin{"x"};
        entry.resolved = {"1.0.0", std::nullopt, checksum};
        lock.skills.push_back(entry);
    }
    scratch_.write("cfg/global-skills.lock", lock.serialize());

    const RepinPlan plan = plan_global_repin(lock_file, skills());
    ASSERT_EQ(plan.records.size(), 2u);
    EXPECT_EQ(plan.records[0].id, "pdf");
    EXPECT_EQ(plan.records[0].outcome, RepinOutcome::repinned(model::content_digest_v2(skills() / "pdf")));
    // A skill whose content is gone keeps its record with a refusal, so it can be reported and
    // does not stop the others.
    EXPECT_EQ(plan.records[1].outcome, RepinOutcome::refused("content is not installed"));
    EXPECT_EQ(repin_record_label(plan.records[0]), "skill pdf (global-skills.lock)");
    EXPECT_EQ(repin_record_label({.kind = RepinRecordKind::BundleHistory, .id = "team@1.0.0",
                                  .file = "/p/.plumewise/bundle-history.toml"}),
              "bundle history team@1.0.0 (bundle-history.toml)");
    EXPECT_EQ(repin_record_label({.kind = RepinRecordKind::Bundle, .id = "team", .version = "1.0.0", .file = "/p/skills.lock"}),
              "bundle team@1.0.0 (skills.lock)");

    scratch_.write("cfg/global-skills.lock", "[metadata\n");
    const std::string error = service_error_text([&] { plan_global_repin(lock_file, skills()); });
    EXPECT_TRUE(error.starts_with("Configuration error: Failed to read " + lock_file.string() + ": ")) << error;
}

}  // namespace
}  // namespace plumewise::core::lock
