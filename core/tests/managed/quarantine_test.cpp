/*
 * Checks the quarantine on real folders: moving one in, listing what is held, and deciding from a
 * digest whether a folder belongs there at all. An item is a folder named by the run's time stamp
 * and a counter, with a record.json beside the moved content. The record is written before the
 * content moves, so a crash in between leaves the source in place and an item that the listing
 * skips. QuarantineSeams lets the tests stop between those steps or fail the rename. The scan that
 * supplies folder digests and the choice of a reason are covered at the end.
 */
#include "plumewise/core/managed/quarantine.hpp"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/core/managed/deployment_paths.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The stamp is this same instant with dashes and colons taken out and the milliseconds kept:
// 2026-01-31T09:05:07.042Z becomes 20260131T090507.042Z. The two constants have to change
// together, as the expected folder names are built from kStamp.
const time::UtcTime kRunTime = time::parse_rfc3339("2026-01-31T09:05:07.042Z");
const std::string kStamp = "20260131T090507.042Z";

using testing::read_file;

// Reads with ordered_json, which keeps the order in the file. Plain nlohmann::json sorts its keys
// and would hide a change in the written order.
std::vector<std::string> keys_of(const fs::path& record) {
    std::vector<std::string> keys;
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(read_file(record));
    for (const auto& [key, value] : document.items()) keys.push_back(key);
    return keys;
}

class QuarantineTest : public ::testing::Test {
protected:
    fs::path data() const { return scratch_.path() / "data"; }
    fs::path quarantine() const { return data() / "quarantine"; }
    // Writes one skill with a single SKILL.md and returns its folder, not the file, since whole
    // folders are what gets moved.
    fs::path skill(const std::string& name, const std::string& body = "# skill\n") const {
        return scratch_.write("agent/" + name + "/SKILL.md", body).parent_path();
    }
    // Returns the message so that a test can compare it exactly. A call that doesn't throw gives
    // "(no error)", and exceptions of another type, such as the simulated crashes, aren't caught
    // here.
    std::string service_error_of(const std::function<void()>& call) const {
        try {
            call();
        } catch (const ServiceError& error) {
            return error.what();
        }
        return "(no error)";
    }

    testing::ScratchDir scratch_;
};

TEST_F(QuarantineTest, FoldersOfOneRunTakeTheNextCountersAndKeepTheirRecords) {
    const fs::path a = skill("a");
    // Has to be taken before the move, while the folder still exists at this path.
    const std::string digest_a = model::content_digest_v2(a);
    // The three moves share one run time, so only the counter can tell their items apart: they
    // become -0, -1 and -2 in the order of the calls.
    const QuarantineRecord first = move_into_quarantine(data(), a, digest_a, QuarantineReason::Blocked, kRunTime);
    move_into_quarantine(data(), skill("b"), std::nullopt, QuarantineReason::Modified, kRunTime);
    move_into_quarantine(data(), skill("c"), "sha256-tree-v2:00", QuarantineReason::NotAllowed, kRunTime);

    EXPECT_EQ(first.content_path, quarantine() / (kStamp + "-0") / "content");
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(read_file(first.content_path / "SKILL.md"), "# skill\n");
    for (const char* item : {"-0", "-1", "-2"}) EXPECT_TRUE(fs::is_directory(quarantine() / (kStamp + item) / "content")) << item;
    EXPECT_EQ(keys_of(quarantine() / (kStamp + "-0/record.json")),
              (std::vector<std::string>{"digest", "former_path", "reason", "quarantined_at"}));
    // With no digest given, the member is left out of the record instead of being written as null.
    EXPECT_EQ(keys_of(quarantine() / (kStamp + "-1/record.json")),
              (std::vector<std::string>{"former_path", "reason", "quarantined_at"}));
    EXPECT_EQ(json::parse(read_file(quarantine() / (kStamp + "-0/record.json"))),
              (json{{"digest", digest_a}, {"former_path", a.string()}, {"reason", "blocked"},
                    {"quarantined_at", "2026-01-31T09:05:07.042Z"}}));

    const std::vector<QuarantineRecord> listed = list_quarantine(data());
    ASSERT_EQ(listed.size(), 3u);
    // The record read back from disk equals the one returned by the move, content_path included.
    EXPECT_EQ(listed[0], first);
    EXPECT_EQ(listed[1].reason, QuarantineReason::Modified);
    EXPECT_EQ(listed[2].reason, QuarantineReason::NotAllowed);
}

TEST_F(QuarantineTest, ListingOrdersByTimeThenPathAndAThousandItemsFillAStamp) {
    // Writes an item by hand, so a test can choose names and times that a single run wouldn't
    // produce. The former path ends in the item's name, which lets the order be read from the
    // listing.
    const auto item = [&](const std::string& name, const std::string& at) {
        fs::create_directories(quarantine() / name / "content");
        std::ofstream(quarantine() / name / "record.json")
            << json{{"former_path", "/agent/" + name}, {"reason", "modified"}, {"quarantined_at", at}}.dump();
    };
    item(kStamp + "-2", "2026-01-31T09:05:07.042Z");
    item(kStamp + "-10", "2026-01-31T09:05:07.042Z");
    item("20260130T000000.000Z-0", "2026-01-30T00:00:00Z");
    std::vector<std::string> order;
    for (const QuarantineRecord& record : list_quarantine(data())) order.push_back(record.former_path.filename().string());
    // The item from the 30th comes first by its time. The other two share a time and are compared
    // as text, so -10 stands before -2, because '1' sorts before '2'; the counter isn't compared
    // as a number.
    EXPECT_EQ(order, (std::vector<std::string>{"20260130T000000.000Z-0", kStamp + "-10", kStamp + "-2"}));

    // Takes the counters 0 to 999, and the two that exist already are no obstacle to
    // create_directories. An empty folder is enough to occupy a name, so the next move finds none
    // free and must fail with its source untouched.
    for (int n = 0; n < 1000; ++n) fs::create_directories(quarantine() / (kStamp + "-" + std::to_string(n)));
    const fs::path d = skill("d");
    EXPECT_EQ(service_error_of([&] { move_into_quarantine(data(), d, std::nullopt, QuarantineReason::Modified, kRunTime); }),
              "Storage error: no free quarantine folder name for " + kStamp + " in " + quarantine().string());
    EXPECT_TRUE(fs::exists(d / "SKILL.md"));
}

TEST_F(QuarantineTest, ACrashBetweenRecordAndContentLeavesTheSourceAndListsNothing) {
    const fs::path a = skill("a");
    // Stops after record.json is written and before the content moves. The item then has a record
    // but no content, which the listing must not show, because the skill is still in its old
    // place.
    const QuarantineSeams crash_before{.after_record = [] { throw std::runtime_error("crash"); }};
    EXPECT_THROW(move_into_quarantine(data(), a, std::nullopt, QuarantineReason::Modified, kRunTime, crash_before),
                 std::runtime_error);
    EXPECT_TRUE(fs::exists(a / "SKILL.md"));
    EXPECT_TRUE(list_quarantine(data()).empty());

    // Stops once the content has moved. Record and content are both there by now, so the item is
    // complete and is listed although the call never returned.
    const QuarantineSeams crash_after{.after_move = [] { throw std::runtime_error("crash"); }};
    EXPECT_THROW(move_into_quarantine(data(), a, std::nullopt, QuarantineReason::Modified, kRunTime, crash_after),
                 std::runtime_error);
    const std::vector<QuarantineRecord> listed = list_quarantine(data());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(read_file(listed[0].content_path / "SKILL.md"), "# skill\n");
}

TEST_F(QuarantineTest, ARenameAcrossFileSystemsCopiesAndAFailedOneLeavesNoItem) {
    const fs::path a = skill("a");
    // A rename can't cross file systems, so this error alone leads to a copy followed by the
    // removal of the source. The result has to look the same as after a rename.
    const QuarantineSeams cross_device{.rename = [](const fs::path&, const fs::path&) {
        return std::make_error_code(std::errc::cross_device_link);
    }};
    const QuarantineRecord record = move_into_quarantine(data(), a, std::nullopt, QuarantineReason::Modified, kRunTime, cross_device);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(read_file(record.content_path / "SKILL.md"), "# skill\n");
    EXPECT_EQ(list_quarantine(data()).size(), 1u);

    const fs::path b = skill("b");
    // Any other error is final: it isn't answered with a copy, and the message carries the
    // system's own text.
    const QuarantineSeams refused{.rename = [](const fs::path&, const fs::path&) {
        return std::make_error_code(std::errc::permission_denied);
    }};
    EXPECT_EQ(service_error_of([&] { move_into_quarantine(data(), b, std::nullopt, QuarantineReason::Modified, kRunTime, refused); }),
              "Storage error: can't move " + b.string() + " into the quarantine: " +
                  std::make_error_code(std::errc::permission_denied).message());
    EXPECT_TRUE(fs::exists(b / "SKILL.md"));
    // The counter is -1 because the first folder took -0 under the same stamp.
    EXPECT_FALSE(fs::exists(quarantine() / (kStamp + "-1"))) << "the failed item is removed again";
}

TEST_F(QuarantineTest, ALinkIntoTheStoreKeepsTheEditedFilesAndOtherLinksMoveAsLinks) {
    // The entry lies in the store below data(), and that location is what makes a link to it
    // special here.
    const fs::path entry = store_entry_path(data(), "sha256-tree-v2:" + std::string(64, 'a'));
    fs::create_directories(entry);
    std::ofstream(entry / "SKILL.md") << "# original\n";
    fs::create_directories(scratch_.path() / "agent");
    const fs::path link = scratch_.path() / "agent/skill-a";
    fs::create_directory_symlink(entry, link);
    // Writes through the link, so the store entry's own file now holds the edit.
    std::ofstream(link / "SKILL.md") << "# edited through the link\n";

    const QuarantineRecord record = move_into_quarantine(data(), link, "sha256-tree-v2:old", QuarantineReason::Modified, kRunTime);
    // symlink_status doesn't follow the link, so a leftover link would be noticed even if its
    // target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    // The content is a real folder and not a link, because a link would lose the edited files as
    // soon as the store entry is cleaned up.
    EXPECT_FALSE(fs::is_symlink(record.content_path));
    EXPECT_EQ(read_file(record.content_path / "SKILL.md"), "# edited through the link\n");
    // The digest passed in described the content before the edit. For copied store content the
    // record takes a digest computed from the copy, so it matches what is really kept.
    EXPECT_EQ(record.digest, model::content_digest_v2(record.content_path));
    EXPECT_TRUE(fs::exists(entry / "SKILL.md")) << "the store entry stays for its own clean-up";

    const fs::path outside = skill("outside");
    const fs::path other_link = scratch_.path() / "agent/skill-b";
    // This target is outside the store, so the link itself is moved and still points to the same
    // folder, whose files stay where they are.
    fs::create_directory_symlink(outside, other_link);
    const QuarantineRecord moved = move_into_quarantine(data(), other_link, std::nullopt, QuarantineReason::Modified, kRunTime);
    EXPECT_TRUE(fs::is_symlink(moved.content_path));
    EXPECT_EQ(fs::read_symlink(moved.content_path), outside);
}

TEST_F(QuarantineTest, ItemsThatCannotBeReadAreLeftOutAndLeftAlone) {
    EXPECT_TRUE(list_quarantine(data()).empty()) << "no quarantine folder";
    // Each item gets its content folder, so whether it is listed depends on the record alone.
    // Passing no record leaves the file out altogether.
    const auto item = [&](const std::string& name, const std::optional<std::string>& record) {
        fs::create_directories(quarantine() / name / "content");
        if (record) std::ofstream(quarantine() / name / "record.json") << *record;
    };
    item("no-record", std::nullopt);
    item("empty-former-path", R"({"former_path": "", "reason": "blocked", "quarantined_at": "2026-01-01T00:00:00Z"})");
    item("no-reason", R"({"former_path": "/a", "quarantined_at": "2026-01-01T00:00:00Z"})");
    item("other-reason", R"({"former_path": "/a", "reason": "kept", "quarantined_at": "2026-01-01T00:00:00Z"})");
    item("damaged", R"({"former_path": "/a",)");
    // A record may also be an array, read by position: digest, former_path, reason,
    // quarantined_at. The null in first place means there is no digest.
    item("array", R"([null, "/agent/x", "modified", "2026-01-01T00:00:00Z"])");
    // An explicit null digest reads like an absent one, and the unknown member "later" is ignored.
    item("null-digest", R"({"digest": null, "former_path": "/agent/y", "reason": "blocked", "quarantined_at": "2026-01-01T00:00:00Z", "later": 1})");

    const std::vector<QuarantineRecord> listed = list_quarantine(data());
    // Only the array and the null-digest item are readable. Their times are equal, so the path
    // decides and /agent/x comes before /agent/y.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].former_path, "/agent/x");
    EXPECT_EQ(listed[1].former_path, "/agent/y");
    EXPECT_EQ(listed[1].digest, std::nullopt);
    // Unreadable items are skipped, not cleaned up, since their content may still be someone's
    // only copy.
    for (const char* name : {"no-record", "empty-former-path", "no-reason", "damaged"}) {
        EXPECT_TRUE(fs::exists(quarantine() / name / "content")) << name;
    }
}

TEST_F(QuarantineTest, AnUnwritablePathIsRefusedBeforeAnythingMoves) {
    // The byte 0xFF can't occur in UTF-8, and the record is JSON text, so this former path
    // couldn't be written down.
    const fs::path odd = scratch_.path() / "agent/bad\xFFname";
    fs::create_directories(odd);
    EXPECT_EQ(service_error_of([&] { move_into_quarantine(data(), odd, std::nullopt, QuarantineReason::Modified, kRunTime); }),
              "path contains invalid UTF-8 characters");
    EXPECT_TRUE(fs::exists(odd));
    // The path is checked before an item folder is created, so not even an empty -0 remains.
    EXPECT_FALSE(fs::exists(quarantine() / (kStamp + "-0")));
}

TEST_F(QuarantineTest, AScanListsVisibleFoldersWithTheirDigests) {
    const fs::path b = skill("b");
    const fs::path a = skill("a", "# other\n");
    // This folder, the plain file and the dangling link are the entries a scan has to leave out.
    skill(".hidden");
    scratch_.write("agent/file.md", "not a folder");
    fs::create_directory_symlink(b, scratch_.path() / "agent/c-link");
    fs::create_directory_symlink(scratch_.path() / "missing", scratch_.path() / "agent/dangling");

    const std::vector<ScannedFolder> scanned = list_skill_folders_with_digests(scratch_.path() / "agent");
    // The result is ordered by path although b was created before a. A link to a folder is listed
    // under its own path with the digest of its target, so c-link and b share a digest.
    EXPECT_EQ(scanned, (std::vector<ScannedFolder>{{a, model::content_digest_v2(a)},
                                                   {b, model::content_digest_v2(b)},
                                                   {scratch_.path() / "agent/c-link", model::content_digest_v2(b)}}));
    EXPECT_TRUE(list_skill_folders_with_digests(scratch_.path() / "nothing-here").empty());
    // A plain file has no folder digest, which is reported as no value and not as an error.
    EXPECT_EQ(installed_folder_digest(scratch_.path() / "agent/file.md"), std::nullopt);
}

TEST(QuarantineReasons, BlockedComesFirstAndNotAllowedOnlyFromAnExclusiveListedState) {
    const std::string listed = "sha256-tree-v2:" + std::string(64, '1');
    const std::string also = "sha256-tree-v2:" + std::string(64, '2');
    const std::string blocked = "sha256-tree-v2:" + std::string(64, '3');
    const std::string other = "sha256-tree-v2:" + std::string(64, '4');
    // Holds one digest of each kind: one listed as a skill, one allowed besides, one blocked. The
    // fourth digest is known to no list, so the cases can vary just the two settings.
    const auto state = [&](Allowed allowed, bool exclusive) {
        ManagedState s;
        s.allowed = allowed;
        s.exclusive_targets = exclusive;
        s.skills = {{.id = "a", .digest = listed, .artifact = "https://x/a.zip"}};
        s.also_allowed = {also};
        s.blocked = {{.digest = blocked}};
        return s;
    };
    struct Case {
        Allowed allowed;
        bool exclusive;
        std::string digest;
        std::optional<QuarantineReason> reason;
    };
    // The blocked digest gives Blocked under each combination tried, even with Any or without
    // exclusive targets. The unknown digest gives NotAllowed only when Listed and exclusive hold
    // together; changing either one of them gives no reason.
    const Case cases[] = {
        {Allowed::Listed, true, blocked, QuarantineReason::Blocked},
        {Allowed::Listed, false, blocked, QuarantineReason::Blocked},
        {Allowed::Any, true, blocked, QuarantineReason::Blocked},
        {Allowed::Listed, true, other, QuarantineReason::NotAllowed},
        {Allowed::Listed, true, listed, std::nullopt},
        {Allowed::Listed, true, also, std::nullopt},
        {Allowed::Listed, false, other, std::nullopt},
        {Allowed::Any, true, other, std::nullopt},
    };
    // On a failure the output ends with the digest's last character, 1 to 4, which tells which of
    // the four digests was tried.
    for (const Case& c : cases) {
        EXPECT_EQ(quarantine_reason_for_digest(state(c.allowed, c.exclusive), c.digest), c.reason)
            << static_cast<int>(c.allowed) << c.exclusive << c.digest.back();
    }
}

}  // namespace
}  // namespace plumewise::core::managed
