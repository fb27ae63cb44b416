/*
 * Checks the files a managed deployment keeps under its data folder: where they lie, how
 * ownership.json and last-apply.json are written and read back, and how owned folders are named,
 * deleted or quarantined. The tests write text or structs into a scratch folder, read them back,
 * and compare both the result and the bytes left on disk. Damaged files have to raise a
 * ServiceError and stay as they were, while a missing file reads as empty or as no record.
 */
#include "plumewise/core/managed/deployment_records.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "plumewise/core/managed/deployment_paths.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::read_file;

// Only ServiceError is turned into text. An exception of another type passes through and fails the
// test, so a matching message also proves the error's type.
std::string service_error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const ServiceError& error) {
        return error.what();
    }
    return "(no error)";
}

// The text before the colon is dropped and "v2-" is put before the rest. A digest without a prefix
// is used whole, so "abc" becomes v2-abc.
TEST(DeploymentPaths, StoreEntriesAreNamedByTheDigestsHex) {
    const std::string hex(64, 'a');
    EXPECT_EQ(store_entry_path("/d", "sha256-tree-v2:" + hex), fs::path("/d/managed/store/v2-" + hex));
    EXPECT_EQ(store_entry_path("/d", "abc"), fs::path("/d/managed/store/v2-abc"));
    EXPECT_EQ(ownership_json_path("/d"), fs::path("/d/managed/ownership.json"));
    EXPECT_EQ(last_apply_json_path("/d"), fs::path("/d/managed/last-apply.json"));
    EXPECT_EQ(staging_folder_path("/d"), fs::path("/d/managed/staging"));
}

TEST(Ownership, ReadsWhatIsWrittenAndRefusesDamagedFiles) {
    const testing::ScratchDir dir;
    const fs::path file = dir.path() / "ownership.json";
    EXPECT_EQ(read_ownership(file), Ownership{}) << "no file";
    struct Case {
        std::string text;
        std::optional<std::size_t> entries;  // none: damaged
    };
    // The array rows are the positional form: in the nested one the outer array stands for the
    // file's members, the next for the entries, and the innermost for target, id, digest and mode
    // in that order. Unknown members are ignored, but a repeated member, a missing mode or an
    // unknown mode word makes the file damaged.
    const Case cases[] = {
        {"{}", 0},
        {"[]", 0},
        {R"({"entries": [{"target": "/t", "id": "a", "digest": "d", "mode": "copy", "extra": 1}], "later": true})", 1},
        {R"([[["/t", "a", "d", "adopted"]]])", 1},
        {R"({"entries": [], "entries": []})", std::nullopt},
        {R"({"entries": [{"target": "/t", "id": "a", "digest": "d"}]})", std::nullopt},
        {R"({"entries": [{"target": "/t", "id": "a", "digest": "d", "mode": "linked"}]})", std::nullopt},
    };
    for (const Case& c : cases) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // it is read.
        std::ofstream(file) << c.text;
        if (c.entries) {
            EXPECT_EQ(read_ownership(file).entries.size(), *c.entries) << c.text;
            continue;
        }
        const std::string error = service_error_of([&] { read_ownership(file); });
        // rfind with position 0 can match only at the start, so this compares the prefix and
        // leaves the parser's own wording after it open.
        EXPECT_EQ(error.rfind("Validation error: " + file.string() + " is damaged: ", 0), 0u) << c.text << ": " << error;
        EXPECT_EQ(read_file(file), c.text) << "left as it was";
    }

    const Ownership ownership{{{"/a/skills", "x", "sha256-tree-v2:1", OwnershipMode::Link},
                               {"/b/skills", "y", "sha256-tree-v2:2", OwnershipMode::Adopted}}};
    write_ownership(file, ownership);
    EXPECT_EQ(read_ownership(file), ownership);
    // Pins the member names and the mode's lower-case word in the file itself, which the round
    // trip above can't show.
    EXPECT_EQ(json::parse(read_file(file))["entries"][1], (json{{"target", "/b/skills"}, {"id", "y"},
                                                           {"digest", "sha256-tree-v2:2"}, {"mode", "adopted"}}));
}

TEST(Ownership, AnUpsertReplacesTheSameEntryAtTheEnd) {
    Ownership ownership{{{"/a/skills", "x", "d1", OwnershipMode::Link},
                         {"/b/skills", "x", "d2", OwnershipMode::Link},
                         {"/a/skills", "y", "d3", OwnershipMode::Copy}}};
    // Starting from d1, d2, d3, this call drops d1 and appends d4, giving d2, d3, d4. The next
    // drops d3 and appends d5, giving d2, d4, d5. An entry is matched by target and id together,
    // so d2 stays although its id is also "x".
    upsert_owned_entry(ownership, {"/a/./skills", "x", "d4", OwnershipMode::Copy});
    upsert_owned_entry(ownership, {"/a/skills/", "y", "d5", OwnershipMode::Copy});
    std::vector<std::string> digests;
    for (const OwnedEntry& entry : ownership.entries) digests.push_back(entry.digest);
    // "/a/./skills" and "/a/skills/" name the same folder component by component.
    EXPECT_EQ(digests, (std::vector<std::string>{"d2", "d4", "d5"}));
    // The path isn't normalised before comparing, so this counts as a new target and d6 is
    // appended next to d4.
    upsert_owned_entry(ownership, {"/a/../a/skills", "x", "d6", OwnershipMode::Copy});
    EXPECT_EQ(ownership.entries.size(), 4u) << "\"..\" is a component of its own";
    remove_owned_entries(ownership, "/b/skills", "x");
    EXPECT_EQ(ownership.entries.size(), 3u);
    EXPECT_EQ(ownership.entries.front().digest, "d4") << "the others keep their order";
}

TEST(Ownership, OnlySafeEntriesNameAFolderToDelete) {
    EXPECT_EQ(owned_folder_path({"/home/u/.claude/skills", "skill-a", "d", OwnershipMode::Link}),
              fs::path("/home/u/.claude/skills/skill-a"));
    // Each entry would lead outside a plain child of an absolute target: ".." climbs out, a
    // relative target depends on the working directory, "a/b" goes a level deeper, and an empty id
    // names the target folder itself.
    for (const OwnedEntry& entry : {OwnedEntry{"/t", "..", "d"}, OwnedEntry{"relative/skills", "a", "d"},
                                    OwnedEntry{"/t", "a/b", "d"}, OwnedEntry{"/t", "", "d"}}) {
        EXPECT_EQ(service_error_of([&] { owned_folder_path(entry); }),
                  "Validation error: ownership.json names an unsafe skill folder: " + entry.target.string() + "/" + entry.id);
    }
}

TEST(RemoveDeployedPath, RemovesLinksAsLinksAndRefusesWhatIsMissing) {
    const testing::ScratchDir dir;
    const fs::path entry = dir.write("store/v2-a/SKILL.md", "# a\n").parent_path();
    const fs::path link = dir.path() / "skills/a";
    fs::create_directories(link.parent_path());
    // The link points at a store entry that other links may share, so deleting must take the link
    // and leave the folder behind it.
    fs::create_directory_symlink(entry, link);
    remove_deployed_path(link);
    // symlink_status doesn't follow the link, so a link that was left dangling would still count
    // as existing here.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(read_file(entry / "SKILL.md"), "# a\n");

    // write() gives the path of the file, so two parent_path() calls lead from skills/b/sub/f to
    // skills/b. The folder has a subfolder, which makes the removal recursive.
    const fs::path folder = dir.write("skills/b/sub/f", "x").parent_path().parent_path();
    remove_deployed_path(folder);
    EXPECT_FALSE(fs::exists(folder));
    // A path that is already gone is an error, not a silent success, so a caller that tolerates it
    // has to check first.
    EXPECT_EQ(service_error_of([&] { remove_deployed_path(folder); }).rfind("IO error: ", 0), 0u);
}

TEST(ApplyOutcomeFile, AMinimalOutcomeLeavesOutItsOptionalMembers) {
    ApplyOutcome outcome = new_apply_outcome();
    outcome.failures = {{"store", "IO error: No space left on device"}};
    const nlohmann::ordered_json written = serialize_apply_outcome(outcome);
    // ordered_json keeps the order of writing, so this list pins the order of the members as well
    // as their presence.
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"completed", "applied_at", "subject", "issued_at", "expires_at", "expired",
                                              "enrolled_now", "targets", "deployed", "adopted", "removed", "quarantined",
                                              "collisions", "project_clashes", "failures", "sign_in_needed", "warnings",
                                              "snapshot", "hooks"}));
    // Two kinds of absence exist: these times are written as null, while report, hook_approvals
    // and timer are left out altogether when unset.
    EXPECT_TRUE(written["applied_at"].is_null());
    EXPECT_TRUE(written["expires_at"].is_null());
    // Each failure is a two-element array of subject and message, not an object.
    EXPECT_EQ(written["failures"].dump(), R"([["store","IO error: No space left on device"]])");

    outcome.applied_at = time::parse_rfc3339("2026-01-31T09:05:07Z");
    // The fraction is kept as given: .120 comes back with its three digits, while the whole second
    // above is written without a fraction.
    outcome.issued_at = time::parse_rfc3339("2026-01-31T09:05:07.120Z");
    outcome.report = ReportDelivery{.sequence = 2, .accepted = true};
    outcome.hook_approvals = {"codex: approve it"};
    outcome.timer = "systemd user timer plumewise-managed-apply.timer";
    const nlohmann::ordered_json full = serialize_apply_outcome(outcome);
    EXPECT_EQ(full["applied_at"], "2026-01-31T09:05:07Z");
    EXPECT_EQ(full["issued_at"], "2026-01-31T09:05:07.120Z");
    // back() is the last member written, so timer follows all the others.
    EXPECT_EQ(full.back(), "systemd user timer plumewise-managed-apply.timer");

    const testing::ScratchDir dir;
    const fs::path file = dir.path() / "last-apply.json";
    write_last_apply(file, outcome);
    EXPECT_EQ(read_last_apply(file), outcome);
    EXPECT_EQ(read_last_apply(dir.path() / "none.json"), std::nullopt);
}

TEST(ApplyOutcomeFile, ReadingFillsTheMembersThatMayBeMissing) {
    const testing::ScratchDir dir;
    const fs::path file = dir.path() / "last-apply.json";
    // Going through text turns the ordered document into a plain json, which sorts its members, so
    // reading is shown not to depend on their order.
    json document = json::parse(serialize_apply_outcome(new_apply_outcome()).dump());
    for (const char* member : {"warnings", "snapshot", "hooks", "sign_in_needed", "applied_at"}) document.erase(member);
    // A null report must read as no report, just like a missing one.
    document["report"] = nullptr;
    std::ofstream(file) << document.dump();
    EXPECT_EQ(read_last_apply(file), new_apply_outcome());

    // Unlike the members erased above, failures is required; the error must name it so that the
    // damage can be found.
    document.erase("failures");
    std::ofstream(file) << document.dump();
    const std::string error = service_error_of([&] { read_last_apply(file); });
    EXPECT_NE(error.find(" is damaged: "), std::string::npos) << error;
    EXPECT_NE(error.find("failures"), std::string::npos) << error;
}

TEST(ApplyOutcomeFile, APathThatIsNotUtf8KeepsTheOldFile) {
    const testing::ScratchDir dir;
    const fs::path file = dir.path() / "last-apply.json";
    write_last_apply(file, new_apply_outcome());
    const std::string before = read_file(file);
    ApplyOutcome outcome = new_apply_outcome();
    // The byte 0xFF can't occur in UTF-8, so this path has no JSON text. The error must leave the
    // previous record's bytes in place.
    outcome.deployed = {{"/t/bad\xFF", "a", "d"}};
    EXPECT_EQ(service_error_of([&] { write_last_apply(file, outcome); }), "path contains invalid UTF-8 characters");
    EXPECT_EQ(read_file(file), before);
}

TEST(ApplyOutcomeFile, QuarantiningRecordsTheItemOrTheFailure) {
    const testing::ScratchDir dir;
    ApplyInput input{.data_dir = dir.path() / "data", .now = time::parse_rfc3339("2026-01-31T09:05:07.042Z")};
    const fs::path folder = dir.write("skills/a/SKILL.md", "# a\n").parent_path();
    ApplyOutcome outcome = new_apply_outcome();
    // This call moves the folder away, which is what makes the second call on the same path fail.
    EXPECT_TRUE(quarantine_and_record(input, outcome, folder, "sha256-tree-v2:1", QuarantineReason::Blocked));
    ASSERT_EQ(outcome.quarantined.size(), 1u);
    // The time comes from the run's input, not from the clock, so the items of one run carry the
    // same time.
    EXPECT_EQ(outcome.quarantined[0].quarantined_at, input.now);

    // Quarantining doesn't throw here: the folder is gone, so it returns false and records the
    // path with the reason as a failure, letting the run continue.
    EXPECT_FALSE(quarantine_and_record(input, outcome, folder, std::nullopt, QuarantineReason::Modified));
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].first, folder.string());
    EXPECT_EQ(outcome.failures[0].second.rfind("Storage error: can't move ", 0), 0u) << outcome.failures[0].second;
}

}  // namespace
}  // namespace plumewise::core::managed
