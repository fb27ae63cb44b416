/*
 * Covers the writing half of re-pinning, which takes a finished plan and replaces old digests with
 * new ones inside the existing files. The fixture writes a lock and a bundle history, and plan()
 * describes changes to both. The tests compare the files byte for byte, then check what happens
 * when a file has changed, cannot be parsed or is missing. Files are handled one after another in
 * path order, so a failure in a later file does not undo an earlier one.
 */
#include "plumewise/core/lock/repin_rewrite.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::lock {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;

// The comments, the uneven spaces, the inline tables and the single-quoted digest are there
// because parsing and serializing the lock would lose them. They must all survive the rewrite.
const std::string kLock =
    "# kept by hand\nskills = [] # none yet?\n\n[metadata]\nversion = \"3.0\"\n\n"
    "[[bundles]]\nid = \"team\"\nversion = \"1.0.0\"\nartifact = \".plumewise/bundles/team-1.0.0.zip\"\n"
    "digest   = \"old-release\"  # release\n"
    "members = [\n  { id = \"doc\", digest = \"old-doc\", overridable = true },\n"
    "  { id = \"pdf\", digest = 'old-pdf' },\n]\n\n"
    "[[overrides]]\nid = \"doc\"\norigin = \"local:mine\"\ndigest = \"old-override\"\n";
// The second release is in no plan and must keep its value.
const std::string kHistory = "[releases]\n\"team@1.0.0\" = \"old-release\"\n\"other@2.0.0\" = \"kept\"\n";

class RepinRewriteTest : public ::testing::Test {
protected:
    RepinRewriteTest() {
        scratch_.write("skills.lock", kLock);
        scratch_.write(".plumewise/bundle-history.toml", kHistory);
    }
    fs::path lock_file() const { return scratch_.path() / "skills.lock"; }
    fs::path history_file() const { return scratch_.path() / ".plumewise/bundle-history.toml"; }
    // The plan has one record of each kind across the two files. The skill "left" is refused, and
    // its digest "absent" occurs nowhere in the lock, so the rewrite has to skip it. Passing
    // another lock_release makes the plan disagree with the digest in the lock file, as if the
    // file had been edited after planning.
    RepinPlan plan(std::string lock_release = "old-release") const {
        return {.records = {
                    {.kind = RepinRecordKind::Bundle,
                     .id = "team",
                     .version = "1.0.0",
                     .file = lock_file(),
                     .recorded_digest = std::move(lock_release),
                     .member_updates = {{"doc", "old-doc", "new-doc"}, {"pdf", "old-pdf", "new-pdf"}},
                     .outcome = RepinOutcome::repinned("new-release")},
                    {.kind = RepinRecordKind::Override,
                     .id = "doc",
                     .file = lock_file(),
                     .recorded_digest = "old-override",
                     .outcome = RepinOutcome::repinned("new-override")},
                    {.kind = RepinRecordKind::Skill,
                     .id = "left",
                     .file = lock_file(),
                     .recorded_digest = "absent",
                     .outcome = RepinOutcome::refused("content is not installed")},
                    {.kind = RepinRecordKind::BundleHistory,
                     .id = "team@1.0.0",
                     .file = history_file(),
                     .recorded_digest = "old-release",
                     .outcome = RepinOutcome::repinned("new-release")},
                }};
    }

    testing::ScratchDir scratch_;
};

// Replaces the first match of each text in turn. Each text must occur, because a failed find would
// make replace throw std::out_of_range.
std::string substituted(std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
    for (const auto& [from, to] : changes) text.replace(text.find(from), from.size(), to);
    return text;
}

TEST_F(RepinRewriteTest, ReplacesOnlyTheDigestStringsOfTheRepinnableRecords) {
    const RepinPlan written = rewrite_lock_digests(plan());
    EXPECT_TRUE(written.written);
    // The returned plan differs from the one passed in by its written flag; the records come back
    // unchanged, the refused one included.
    EXPECT_EQ(written.records, plan().records);
    // The quotes are part of each replaced text, so a digest must keep its own quoting style:
    // 'old-pdf' becomes 'new-pdf', still in single quotes.
    EXPECT_EQ(testing::read_file(lock_file()),
              substituted(kLock, {{"\"old-release\"", "\"new-release\""},
                                  {"\"old-doc\"", "\"new-doc\""},
                                  {"'old-pdf'", "'new-pdf'"},
                                  {"\"old-override\"", "\"new-override\""}}));
    EXPECT_EQ(testing::read_file(history_file()), substituted(kHistory, {{"\"old-release\"", "\"new-release\""}}));
}

TEST_F(RepinRewriteTest, AValueThatChangedSinceThePlanLeavesItsFileAsItWasAndEarlierFilesRewritten) {
    // The lock holds "old-release" where this plan expects "edited-meanwhile".
    const std::string error = service_error_text([&] { rewrite_lock_digests(plan("edited-meanwhile")); });
    EXPECT_EQ(error, "Invalid operation: " + lock_file().string() +
                         " changed while its digests were re-pinned; run the command again");
    // The member and override digests did match, yet they are not rewritten either: one mismatch
    // keeps the whole file as it was.
    EXPECT_EQ(testing::read_file(lock_file()), kLock);
    // The history comes first in path order and was written already: both forms are accepted.
    EXPECT_EQ(testing::read_file(history_file()), substituted(kHistory, {{"\"old-release\"", "\"new-release\""}}));
}

TEST_F(RepinRewriteTest, AnUnparsableOrMissingFileFailsWithItsPath) {
    scratch_.write("skills.lock", "[[bundles]\n");
    std::string error = service_error_text([&] { rewrite_lock_digests(plan()); });
    EXPECT_TRUE(error.starts_with("Configuration error: Failed to parse " + lock_file().string() + ": ")) << error;
    // The history comes first in path order, so its absence is met before the lock, which is still
    // broken. That is why the second error is an IO error and not the parse error again.
    fs::remove(history_file());
    error = service_error_text([&] { rewrite_lock_digests(plan()); });
    EXPECT_TRUE(error.starts_with("IO error: ")) << error;
}

}  // namespace
}  // namespace plumewise::core::lock
