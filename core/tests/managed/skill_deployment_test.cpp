/*
 * Checks how the skills of a verified state reach the agents' folders, from fetching the artifact
 * over the store entry to the link or copy that an agent sees. SkillDeployment publishes a state,
 * verifies it and calls deploy_state_skills, whose effects are read from the disk, the ownership
 * list and the outcome. Ownership carries over from one deploy to the next, while deploy() starts
 * a fresh outcome each time, so a test can play several applies in a row. ManagedPlacement goes
 * one level down and calls place_managed_skill directly, to check that a failed swap leaves the
 * old folder as it was.
 */
#include "plumewise/core/managed/skill_deployment.hpp"

#include <gtest/gtest.h>

#include "apply_fixture.hpp"
#include "plumewise/core/managed/managed_placement.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using test::ApplyFixture;
using test::Files;
using test::skill_files;

class SkillDeployment : public ::testing::Test {
protected:
    // Uses fixture_ to build skill_, which works only because fixture_ is declared first; members
    // are initialised in the order of their declaration.
    SkillDeployment() : skill_(fixture_.artifact("skill-a", skill_files("skill-a"))) {}

    // Publishes a payload and returns it after the real verification, so tests work with a state
    // as an apply would get it. The members given replace whole top-level entries: passing
    // "skills" replaces the list and doesn't add to it.
    ManagedState state(const nlohmann::json& members = nlohmann::json::object()) const {
        nlohmann::json payload = fixture_.payload({{"skills", {skill_}}});
        // The case table writes {} for "nothing to change", which makes a null value and not an
        // empty object, and update() throws on null.
        if (members.is_object()) payload.update(members);
        fixture_.publish(payload);
        ApplyInput input = fixture_.input();
        const ManagedSettings settings{.source = input.source, .keys = input.keys};
        ManagedResult<ManagedState> verified =
            verify_managed_state(testing::read_file(fixture_.state_file()), settings, {}, input.now);
        EXPECT_TRUE(verified.ok()) << verified.error().what();
        return std::move(verified).value();
    }
    // Resets the outcome but keeps ownership_, so the next call sees what the last one deployed.
    // The connection has no clients, which limits these deployments to artifacts from files.
    void deploy(const ManagedState& state, const std::vector<AgentTarget>& targets, const ApplyInput& input) {
        outcome_ = new_apply_outcome();
        deploy_state_skills(input, state, RunConnection{.http = {.source = input.source}}, targets, ownership_, outcome_);
    }
    void deploy(const ManagedState& state) { deploy(state, fixture_.claude_target(), fixture_.input()); }
    fs::path folder() const { return fixture_.claude_skills() / "skill-a"; }
    std::string digest() const { return skill_["digest"]; }
    // Follows skill_, so once a test assigns a newer artifact, this and digest() mean the new
    // version.
    fs::path entry() const { return store_entry_path(fixture_.data(), digest()); }
    // Joins subject and text as "skill-a: ...", so one string shows both which skill failed and
    // why.
    std::vector<std::string> failures() const {
        std::vector<std::string> texts;
        for (const auto& [subject, text] : outcome_.failures) texts.push_back(subject + ": " + text);
        return texts;
    }

    ApplyFixture fixture_;
    nlohmann::json skill_;
    Ownership ownership_;
    ApplyOutcome outcome_ = new_apply_outcome();
};

TEST_F(SkillDeployment, ALinkIntoTheStoreOrAVerifiedCopy) {
    deploy(state());
    EXPECT_TRUE(fs::is_symlink(folder()));
    EXPECT_EQ(fs::read_symlink(folder()), entry());
    // The entry is named after the digest, with "v2-" in place of the "sha256-tree-v2:" prefix.
    EXPECT_EQ(entry().filename().string(), "v2-" + digest().substr(std::string("sha256-tree-v2:").size()));
    EXPECT_EQ(outcome_.deployed, (std::vector<EntryChange>{{folder(), "skill-a", digest()}}));
    EXPECT_EQ(ownership_.entries, (std::vector<OwnedEntry>{{fixture_.claude_skills(), "skill-a", digest(), OwnershipMode::Link}}));

    // Removes only the link, so the store entry is still there for the second deployment. Clearing
    // the ownership makes that one start as if nothing had been deployed.
    fs::remove(folder());
    ownership_ = {};
    ApplyInput refusing = fixture_.input();
    refusing.make_dir_link = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::operation_not_permitted); };
    deploy(state(), fixture_.claude_target(), refusing);
    // symlink_status looks at the folder itself, so a link to a directory wouldn't pass as a copy.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder())));
    EXPECT_EQ(model::content_digest_v2(folder()), digest());
    EXPECT_EQ(ownership_.entries.at(0).mode, OwnershipMode::Copy);
}

TEST_F(SkillDeployment, EachTargetGetsItsPlacementAndEntry) {
    const std::vector<AgentTarget> targets = {{fixture_.claude_skills(), {"claude"}},
                                              {fixture_.home() / ".agents" / "skills", {"codex"}}};
    deploy(state(), targets, fixture_.input());
    // One skill for two targets gives two changes and two ownership entries, in the order of the
    // targets.
    ASSERT_EQ(outcome_.deployed.size(), 2u);
    ASSERT_EQ(ownership_.entries.size(), 2u);
    EXPECT_EQ(ownership_.entries[1].target, targets[1].folder);
    EXPECT_TRUE(fs::is_symlink(targets[1].folder / "skill-a"));
    EXPECT_TRUE(failures().empty()) << failures()[0];
}

TEST_F(SkillDeployment, WhatIsInTheFolderDecides) {
    const Files edited = skill_files("skill-a", "Edited by hand.");
    const Files other = skill_files("skill-a", "Someone else's.");
    const std::string other_digest = fixture_.digest_of(other);
    // Describes what is found in the target folder, what the ownership list says about it and how
    // the state differs from the default one.
    struct Case {
        std::string name;
        std::optional<Files> present;
        std::optional<OwnedEntry> owned;
        nlohmann::json members;
        std::string expect;  ///< deployed, adopted, collision, or the quarantine reason then deployed
    };
    const std::string old_digest = fixture_.digest_of(skill_files("skill-a", "Version one."));
    // The folder's digest is compared with the ownership entry and with the state. Equal to the
    // recorded digest, it may be replaced at once; different from it, it is "modified" and is set
    // aside first. Without an entry, the wanted content is adopted and other content is a
    // collision, unless the state blocks it or has exclusive targets.
    const std::vector<Case> cases = {
        {"our older deployment", skill_files("skill-a", "Version one."),
         OwnedEntry{fixture_.claude_skills(), "skill-a", old_digest, OwnershipMode::Copy}, {}, "deployed"},
        {"an identical foreign folder", skill_files("skill-a"), std::nullopt, {}, "adopted"},
        {"an allowed foreign folder", other, std::nullopt, {}, "collision"},
        {"a blocked foreign folder", other, std::nullopt, {{"blocked", {{{"digest", other_digest}}}}}, "blocked, deployed"},
        {"a changed copy of ours", edited, OwnedEntry{fixture_.claude_skills(), "skill-a", old_digest, OwnershipMode::Copy},
         {}, "modified, deployed"},
        {"not allowed with exclusive targets", other, std::nullopt, {{"exclusive_targets", true}},
         "not-allowed, deployed"},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left in the target folder, so that each one meets only
        // what it writes itself.
        fs::remove_all(fixture_.home());
        ownership_ = {};
        if (c.present) fixture_.write_tree(folder(), *c.present);
        if (c.owned) ownership_.entries.push_back(*c.owned);
        deploy(state(c.members));

        std::string got;
        // Each reason is followed by a comma and a space, so one blocked folder and the deployment
        // after it give "blocked, deployed", as in the table.
        for (const QuarantineRecord& record : outcome_.quarantined) got += std::string(quarantine_reason_word(record.reason)) + ", ";
        if (!outcome_.deployed.empty()) got += "deployed";
        if (!outcome_.adopted.empty()) got += "adopted";
        if (!outcome_.collisions.empty()) got += "collision";
        EXPECT_EQ(got, c.expect) << c.name;
        EXPECT_TRUE(failures().empty()) << c.name;
        // After a collision the foreign folder still has its own content. In the other cases the
        // wanted version is in place, whichever way it got there.
        const std::string expected_now = c.expect == "collision" ? other_digest : digest();
        EXPECT_EQ(installed_folder_digest(folder()), expected_now) << c.name;
        if (c.expect == "adopted") {
            EXPECT_EQ(ownership_.entries.at(0).mode, OwnershipMode::Adopted);
            EXPECT_FALSE(fs::is_symlink(folder())) << "an adopted folder is never replaced";
        }
        // A folder that was left alone must not be recorded as ours, or a later run could treat it
        // as a deployment to replace.
        if (c.expect == "collision") EXPECT_TRUE(ownership_.entries.empty()) << c.name;
    }
}

TEST_F(SkillDeployment, AnAdoptedFolderFollowsANewDigestOnlyWhileUnchanged) {
    // Writes exactly the wanted content before the first deployment, so the folder is adopted and
    // not replaced.
    fixture_.write_tree(folder(), skill_files("skill-a"));
    deploy(state());
    ASSERT_EQ(outcome_.adopted.size(), 1u);

    // Since the folder still matches the digest recorded at its adoption, the second version may
    // replace it without a quarantine.
    skill_ = fixture_.artifact("skill-a", skill_files("skill-a", "Version two."), "skill-a-2");
    deploy(state());
    EXPECT_EQ(outcome_.deployed.size(), 1u);
    EXPECT_TRUE(outcome_.quarantined.empty());

    // The next version meets a folder edited since: it goes to the quarantine first.
    fs::remove(folder());
    fixture_.write_tree(folder(), skill_files("skill-a", "Version two."));
    // Has to come before skill_ is assigned again, because digest() must still be that of version
    // two. The added notes.txt then makes the folder differ from this entry.
    ownership_.entries = {{fixture_.claude_skills(), "skill-a", digest(), OwnershipMode::Adopted}};
    fixture_.write_tree(folder(), {{"notes.txt", "mine"}});
    skill_ = fixture_.artifact("skill-a", skill_files("skill-a", "Version three."), "skill-a-3");
    deploy(state());
    ASSERT_EQ(outcome_.quarantined.size(), 1u);
    EXPECT_EQ(outcome_.quarantined[0].reason, QuarantineReason::Modified);
    EXPECT_TRUE(fs::exists(outcome_.quarantined[0].content_path / "notes.txt"));
    EXPECT_EQ(installed_folder_digest(folder()), digest());
}

TEST_F(SkillDeployment, AnEditedStoreEntryGoesToTheQuarantineAndIsFetchedAgain) {
    deploy(state());
    // Changes the store entry through the link, so the entry no longer matches the digest in its
    // name.
    std::ofstream(folder() / "SKILL.md", std::ios::app) << "edited through the link\n";
    deploy(state());
    ASSERT_EQ(outcome_.quarantined.size(), 1u);
    // The entry is set aside, not the agent's folder, so the former path is in the store. The new
    // entry takes the same path, which is why the link is right again afterwards.
    EXPECT_EQ(outcome_.quarantined[0].former_path, entry());
    EXPECT_NE(testing::read_file(outcome_.quarantined[0].content_path / "SKILL.md").find("edited through the link"),
              std::string::npos);
    EXPECT_EQ(model::content_digest_v2(entry()), digest());
    EXPECT_EQ(installed_folder_digest(folder()), digest());
    EXPECT_TRUE(failures().empty()) << failures()[0];
}

TEST_F(SkillDeployment, APreparationErrorSkipsTheSkillEverywhere) {
    // Names the artifact of skill-a under another digest, so the file can be fetched but fails the
    // comparison. It stands first in the list to show that the skill after it is still deployed.
    const nlohmann::json bad = {{"id", "skill-b"}, {"digest", "sha256-tree-v2:" + std::string(64, '0')}, {"artifact", "skill-a.zip"}};
    ManagedState with_bad = state({{"skills", {bad, skill_}}});
    const std::vector<AgentTarget> targets = {{fixture_.claude_skills(), {"claude"}}, {fixture_.home() / ".agents/skills", {"codex"}}};
    deploy(with_bad, targets, fixture_.input());
    // Two targets but one failure: a skill is prepared once, before its targets are visited.
    ASSERT_EQ(failures().size(), 1u);
    EXPECT_TRUE(failures()[0].starts_with("skill-b: Validation error: the artifact of skill-b has digest ")) << failures()[0];
    // These are the two targets of skill-a, one change for each.
    EXPECT_EQ(outcome_.deployed.size(), 2u) << "the other skill goes on";
    EXPECT_FALSE(fs::exists(fs::symlink_status(fixture_.claude_skills() / "skill-b")));

    ApplyInput url_source = fixture_.input();
    url_source.source = ManagedSource{*foundation::http::parse_web_url("https://managed.example/state.dsse")};
    ManagedState relative = with_bad;
    // Set on the verified state directly. With an https source, a relative artifact name isn't
    // resolved against anything and is refused.
    relative.skills = {{"skill-a", digest(), "skill-a.zip"}};
    // Without the stored entry the artifact has to be fetched again, which brings the run to the
    // check of its address.
    fs::remove_all(fixture_.data());
    deploy(relative, fixture_.claude_target(), url_source);
    EXPECT_EQ(failures(), std::vector<std::string>{"skill-a: Invalid operation: the artifact skill-a.zip isn't an https:// URL"});
    relative.skills = {{"skill-a", digest(), "https://managed.example/a.zip"}};
    // The address is accepted this time, and the run fails one step later, because the connection
    // made by deploy() has no clients.
    deploy(relative, fixture_.claude_target(), url_source);
    EXPECT_EQ(failures(), std::vector<std::string>{
                              "skill-a: Invalid operation: can't fetch the artifact https://managed.example/a.zip: https isn't available"});
}

TEST_F(SkillDeployment, DownloadsAreCappedAndLeaveNothing) {
    const testing::TestCertificate certificate;
    // Lets the client accept the test server's certificate. It is set before connect_managed_run,
    // as OpenSSL looks at this variable when it loads its default certificates.
    const testing::ScopedEnv trust("SSL_CERT_FILE", certificate.cert_file().string());
    testing::TestHttpServer server(certificate);
    const std::string zip = testing::read_file(fixture_.source_dir() / "skill-a.zip");
    server.routes().Get("/a.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(zip, "application/zip");
    });
    server.routes().Get("/huge.zip", [](const httplib::Request&, httplib::Response& response) {
        // Announces 600 MiB, above the limit of 512, and produces it in chunks of at most 65536
        // bytes, so the server never holds the whole body in memory.
        response.set_content_provider(600u * 1024 * 1024, "application/zip",
                                      [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                          const std::string chunk(std::min<std::size_t>(length, 65536), '\0');
                                          return sink.write(chunk.data(), chunk.size());
                                      });
    });
    server.start();
    ApplyInput input = fixture_.input();
    input.source = ManagedSource{*foundation::http::parse_web_url(server.url("/state.dsse"))};
    // Takes whatever connecting reports, so that failures() shows only what came from the
    // deployment.
    ApplyOutcome ignored = new_apply_outcome();
    const RunConnection connection{.clients = connect_managed_run(input, ignored), .http = {.source = input.source}};

    ManagedState huge = state();
    huge.skills = {{"skill-a", digest(), server.url("/huge.zip")}};
    // Called directly because deploy() would use a connection without clients. The outcome is
    // therefore not reset, and the test does that itself before the second call.
    deploy_state_skills(input, huge, connection, fixture_.claude_target(), ownership_, outcome_);
    EXPECT_EQ(failures(), std::vector<std::string>{"skill-a: Invalid operation: the artifact " + server.url("/huge.zip") +
                                                   " is larger than 512 MiB"});
    // The staging folder may stay, but the partial download must be gone. The store doesn't exist
    // yet either, as no artifact has got that far.
    EXPECT_TRUE(fs::is_empty(staging_folder_path(fixture_.data())));
    EXPECT_FALSE(fs::exists(managed_store_path(fixture_.data())));

    outcome_ = new_apply_outcome();
    huge.skills = {{"skill-a", digest(), server.url("/a.zip")}};
    deploy_state_skills(input, huge, connection, fixture_.claude_target(), ownership_, outcome_);
    EXPECT_TRUE(failures().empty()) << failures()[0];
    EXPECT_EQ(installed_folder_digest(folder()), digest());
    EXPECT_TRUE(fs::is_empty(staging_folder_path(fixture_.data())));
}

// Starts with a new entry in a store and an older folder at the target. Finding old.txt afterwards
// proves that a failed placement left the folder alone or put it back.
class ManagedPlacement : public ::testing::Test {
protected:
    ManagedPlacement() {
        fixture_.write_tree(entry_, test::skill_files("skill-a"));
        fixture_.write_tree(target_ / "skill-a", {{"old.txt", "old"}});
    }
    // Gives the error text or "(placed)". It always places entry_, so a test with another source
    // has to make the call itself.
    std::string failure(const ApplyInput& input, const std::string& id = "skill-a") const {
        try {
            place_managed_skill(input, entry_, target_, id);
        } catch (const ServiceError& error) {
            return error.what();
        }
        return "(placed)";
    }
    // Includes hidden names, so leftovers of a placement show up. Sorting is needed because
    // directory_iterator promises no order.
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(target_)) names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ApplyFixture fixture_;
    fs::path entry_ = fixture_.scratch().path() / "store" / "v2-x";
    fs::path target_ = fixture_.scratch().path() / "skills";
};

TEST_F(ManagedPlacement, RefusesWhatCanNeverBePlaced) {
    // As a path component, ".." would lead out of the target folder, so the id is refused before
    // it is used.
    EXPECT_EQ(failure(fixture_.input(), ".."), "unsafe skill id: ..");
    const fs::path file = fixture_.scratch().write("file", "x");
    ApplyInput input = fixture_.input();
    EXPECT_EQ([&] {
        try {
            place_managed_skill(input, file, target_, "skill-a");
        } catch (const ServiceError& error) {
            return std::string(error.what());
        }
        return std::string("(placed)");
    }(), "skill source is not a directory: " + file.string());

    fs::create_directory_symlink("/", entry_ / "escape");
    // Refusing the link forces the copy, and only copying has to look inside the source, where the
    // link to "/" is found.
    input.make_dir_link = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::operation_not_permitted); };
    EXPECT_EQ(failure(input), "skill source contains a symbolic link, refusing to copy: " + (entry_ / "escape").string());
    // The refusal leaves no temporary folder next to the skill.
    EXPECT_EQ(names(), std::vector<std::string>{"skill-a"});
    EXPECT_EQ(testing::read_file(target_ / "skill-a" / "old.txt"), "old");
}

TEST_F(ManagedPlacement, AFailedSwapLeavesTheFolderAsItWas) {
    ApplyInput input = fixture_.input();
    input.rename = [&](const fs::path& from, const fs::path& to) {
        // Fails only the move that brings the new content in from its ".tmp-" name. Other renames
        // really happen, so an old folder that was set aside can be moved back.
        if (from.filename().string().find(".tmp-") != std::string::npos) return std::make_error_code(std::errc::io_error);
        std::error_code error;
        fs::rename(from, to, error);
        return error;
    };
    EXPECT_EQ(failure(input), "filesystem error: " + std::make_error_code(std::errc::io_error).message());
    EXPECT_EQ(names(), std::vector<std::string>{"skill-a"});
    EXPECT_EQ(testing::read_file(target_ / "skill-a" / "old.txt"), "old");
}

TEST_F(ManagedPlacement, LeftoversOfAKilledPlacementGoFirst) {
    // A leftover is recognised by the skill's id, ".tmp-" or ".old-", and a suffix such as these
    // 32 hex digits.
    const std::string hex(32, 'a');
    fixture_.write_tree(target_ / (".skill-a.tmp-" + hex), {{"half", "x"}});
    fixture_.write_tree(target_ / (".skill-a.old-" + hex), {{"old", "x"}});
    fixture_.write_tree(target_ / ".skill-a.tmp-notes", {{"mine", "x"}});
    fixture_.write_tree(target_ / (".skill-b.tmp-" + hex), {{"other", "x"}});
    EXPECT_EQ(failure(fixture_.input()), "(placed)");
    // Both leftovers of skill-a are gone. ".skill-a.tmp-notes" stays because "notes" isn't such a
    // suffix, and the skill-b folder stays because it belongs to another id, whose placement may
    // still be running.
    EXPECT_EQ(names(), (std::vector<std::string>{".skill-a.tmp-notes", ".skill-b.tmp-" + hex, "skill-a"}));
    EXPECT_EQ(fs::read_symlink(target_ / "skill-a"), entry_);
}

}  // namespace
}  // namespace plumewise::core::managed
