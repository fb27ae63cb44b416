/*
 * Tests the steps that take skills away: removing owned entries that are no longer wanted,
 * sweeping the agent folders, checking a project's folder and cleaning the store. Each test lays
 * out real folders, describes the wanted state as JSON members and calls one step, which reports
 * through the shared outcome. Entries recorded as owned are passed in through the ownership list,
 * and the steps that receive it also drop entries from it. The checks therefore cover three
 * places: the disk, the ownership list and the outcome.
 */
#include "plumewise/core/managed/managed_cleanup.hpp"

#include <gtest/gtest.h>

#include "apply_fixture.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using test::ApplyFixture;
using test::Files;
using test::skill_files;

class ManagedCleanup : public ::testing::Test {
protected:
    // Builds the state straight from the JSON, so no envelope is signed or read. `blocked` and
    // `exclusive_targets` may be left out and then mean an empty list and false, while `skills` is
    // always present in the fixture's payload.
    ManagedState state(const nlohmann::json& members = nlohmann::json::object()) const {
        ManagedState state;
        state.subject = "team-a";
        const nlohmann::json payload = fixture_.payload(members);
        for (const auto& skill : payload["skills"]) state.skills.push_back({skill["id"], skill["digest"], skill["artifact"]});
        for (const auto& blocked : payload.value("blocked", nlohmann::json::array())) state.blocked.push_back({blocked["digest"], {}});
        state.exclusive_targets = payload.value("exclusive_targets", false);
        return state;
    }
    /// A real folder in the claude target recorded as ours.
    OwnedEntry owned(const std::string& id, const Files& files, const fs::path& target) const {
        fixture_.write_tree(target / id, files);
        // The digest is taken from the given files and not from the target, so a test that edits
        // the folder afterwards gets an entry that no longer matches its content.
        return {target, id, fixture_.digest_of(files), OwnershipMode::Copy};
    }
    std::vector<std::string> failures() const {
        std::vector<std::string> texts;
        for (const auto& [subject, text] : outcome_.failures) texts.push_back(subject + ": " + text);
        return texts;
    }

    ApplyFixture fixture_;
    Ownership ownership_;
    ApplyOutcome outcome_ = new_apply_outcome();
};

// Six entries take five ways out. `kept` is wanted and stays; `dropped` is removed; `edited` no
// longer matches its digest and is quarantined, so the user's line is not lost; `gone` has no
// folder left and only its entry disappears; the unsafe entry is reported. The second `kept` is
// removed although the state names that id, because its folder is not among the current targets.
TEST_F(ManagedCleanup, WhatIsNoLongerWantedLeavesItsTarget) {
    const fs::path claude = fixture_.claude_skills();
    const fs::path dropped_agent = fixture_.home() / ".agents" / "skills";
    const OwnedEntry kept = owned("kept", skill_files("kept"), claude);
    const OwnedEntry dropped = owned("dropped", skill_files("dropped"), claude);
    const OwnedEntry edited = owned("edited", skill_files("edited"), claude);
    std::ofstream(claude / "edited" / "SKILL.md", std::ios::app) << "mine\n";
    OwnedEntry gone = owned("gone", skill_files("gone"), claude);
    fs::remove_all(claude / "gone");
    const OwnedEntry other_agent = owned("kept", skill_files("kept"), dropped_agent);
    // A relative target could point anywhere, depending on the working directory. Such an entry is
    // reported as a failure, nothing is deleted for it, and it stays in the ownership list.
    const OwnedEntry unsafe{"relative/target", "x", "d", OwnershipMode::Link};
    ownership_.entries = {kept, dropped, edited, gone, other_agent, unsafe};

    const nlohmann::json kept_skill = {{"id", "kept"}, {"digest", kept.digest}, {"artifact", "kept.zip"}};
    remove_unwanted_entries(fixture_.input(), state({{"skills", {kept_skill}}}), fixture_.claude_target(), ownership_, outcome_);

    EXPECT_EQ(outcome_.removed, (std::vector<EntryChange>{{claude / "dropped", "dropped", dropped.digest},
                                                          {dropped_agent / "kept", "kept", kept.digest}}));
    ASSERT_EQ(outcome_.quarantined.size(), 1u);
    EXPECT_EQ(outcome_.quarantined[0].former_path, claude / "edited");
    EXPECT_EQ(outcome_.quarantined[0].reason, QuarantineReason::Modified);
    EXPECT_EQ(ownership_.entries, (std::vector<OwnedEntry>{kept, unsafe}));
    EXPECT_EQ(failures(), std::vector<std::string>{"relative/target/x: Validation error: ownership.json names an unsafe "
                                                   "skill folder: relative/target/x"});
    EXPECT_TRUE(fs::exists(claude / "kept"));
    EXPECT_FALSE(fs::exists(claude / "dropped"));
    EXPECT_FALSE(fs::exists(dropped_agent / "kept"));
}

// Content is judged by digest. The folder `bad` is quarantined as blocked even though it is
// recorded as owned, and its entry goes with it.
TEST_F(ManagedCleanup, TheSweepQuarantinesBlockedAndNotAllowedFolders) {
    const fs::path claude = fixture_.claude_skills();
    const std::string blocked = fixture_.digest_of(skill_files("bad"));
    const OwnedEntry ours = owned("bad", skill_files("bad"), claude);
    // Called only to create the folder; the entry is dropped, so the sweep sees a skill that
    // nobody recorded.
    owned("foreign", skill_files("foreign"), claude);
    // Holds the same blocked content as `bad`, yet it must survive, because folders with a leading
    // dot are passed over.
    fixture_.write_tree(claude / ".hidden", skill_files("bad"));
    ownership_.entries = {ours};

    sweep_target_folders(fixture_.input(), state({{"blocked", {{{"digest", blocked}}}}}), fixture_.claude_target(), ownership_,
                         outcome_);
    ASSERT_EQ(outcome_.quarantined.size(), 1u);
    EXPECT_EQ(outcome_.quarantined[0].reason, QuarantineReason::Blocked);
    EXPECT_TRUE(ownership_.entries.empty());
    EXPECT_TRUE(fs::exists(claude / "foreign")) << "not exclusive: foreign skills stay";
    EXPECT_TRUE(fs::exists(claude / ".hidden"));

    // A fresh outcome makes the count below speak for the second sweep alone. With exclusive
    // targets the unrecorded `foreign` is now quarantined, while `.hidden` is still passed over.
    outcome_ = new_apply_outcome();
    sweep_target_folders(fixture_.input(), state({{"exclusive_targets", true}}), fixture_.claude_target(), ownership_, outcome_);
    ASSERT_EQ(outcome_.quarantined.size(), 1u);
    EXPECT_EQ(outcome_.quarantined[0].former_path, claude / "foreign");
    EXPECT_EQ(outcome_.quarantined[0].reason, QuarantineReason::NotAllowed);
}

// A project folder belongs to the project, so the rules are milder than for an agent's folder.
// Only blocked content is moved. `skill-a` shares its id with a managed skill but has another
// body, so it is listed as a clash and left alone, and `unlisted` stays even though
// `exclusive_targets` is true.
TEST_F(ManagedCleanup, ProjectSkillsAreQuarantinedOnlyWhenBlockedAndClashesListed) {
    const fs::path project = fixture_.scratch().path() / "project" / ".agents" / "skills";
    fixture_.write_tree(project / "bad", skill_files("bad"));
    fixture_.write_tree(project / "skill-a", skill_files("skill-a", "The project's own."));
    fixture_.write_tree(project / "unlisted", skill_files("unlisted"));
    const nlohmann::json members = {{"skills", {{{"id", "skill-a"}, {"digest", fixture_.digest_of(skill_files("skill-a"))},
                                                 {"artifact", "a.zip"}}}},
                                    {"blocked", {{{"digest", fixture_.digest_of(skill_files("bad"))}}}},
                                    {"exclusive_targets", true}};
    check_project_folder(fixture_.input(), state(members), project, outcome_);
    ASSERT_EQ(outcome_.quarantined.size(), 1u);
    EXPECT_EQ(outcome_.quarantined[0].former_path, project / "bad");
    EXPECT_EQ(outcome_.project_clashes, std::vector<fs::path>{project / "skill-a"});
    EXPECT_TRUE(fs::exists(project / "unlisted"));
    EXPECT_TRUE(fs::exists(project / "skill-a"));
}

TEST_F(ManagedCleanup, TheStoreKeepsWhatTheStateNames) {
    const std::string wanted = fixture_.digest_of(skill_files("skill-a"));
    const fs::path store = managed_store_path(fixture_.data());
    fixture_.write_tree(store_entry_path(fixture_.data(), wanted), skill_files("skill-a"));
    fixture_.write_tree(store / "v2-old", skill_files("old"));
    const ManagedState named = state({{"skills", {{{"id", "skill-a"}, {"digest", wanted}, {"artifact", "a.zip"}}}}});

    // The entry whose digest the state names stays, and the other folder in the store is deleted.
    clean_store(fixture_.input(), named, outcome_);
    EXPECT_TRUE(failures().empty());
    EXPECT_TRUE(fs::exists(store_entry_path(fixture_.data(), wanted)));
    EXPECT_FALSE(fs::exists(store / "v2-old"));

    // The scratch helper is given a path relative to its own root, hence the conversion. A plain
    // file in the store is not an entry, so cleaning reports it under the subject `store`.
    fixture_.scratch().write(fs::relative(store / "stray.txt", fixture_.scratch().path()), "x");
    clean_store(fixture_.input(), named, outcome_);
    // The system's own text for the error code is used because its wording differs between
    // platforms.
    EXPECT_EQ(failures(), std::vector<std::string>{"store: IO error: " + std::make_error_code(std::errc::not_a_directory).message()});
}

}  // namespace
}  // namespace plumewise::core::managed
