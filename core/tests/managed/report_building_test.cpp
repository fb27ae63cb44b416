/*
 * Checks how the state of the agents' folders after an apply is turned into a snapshot, and how a
 * report is built around it. The snapshot combines what is on disk with the run's outcome and the
 * ownership list, so the tests fill all three by hand without running an apply. Each folder gets
 * one row whose outcome depends on which of those sources knows it. The last test passes a
 * snapshot on to build_report, where the sequence number and the kind of source come into play.
 */
#include "plumewise/core/managed/report_building.hpp"

#include <gtest/gtest.h>

#include "apply_fixture.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using test::ApplyFixture;
using test::skill_files;
using Outcome = ReportSkillOutcome;

class ReportSnapshotTest : public ::testing::Test {
protected:
    fs::path claude() const { return fixture_.claude_skills(); }
    fs::path shared() const { return fixture_.home() / ".agents" / "skills"; }
    fs::path store() const { return managed_store_path(fixture_.data()); }
    // Writes the skill and returns the digest of the same files, so expected rows can be compared
    // without reading the disk again. The digest can be ignored where the folder shouldn't be
    // reported.
    std::string skill(const fs::path& folder, const std::string& id) const {
        fixture_.write_tree(folder / id, skill_files(id));
        return fixture_.digest_of(skill_files(id));
    }
    // Takes outcome_ and ownership_ as they are at the time of the call, so a test has to fill
    // them first.
    ReportSnapshot snapshot(const std::vector<AgentTarget>& targets,
                            const std::optional<fs::path>& project = std::nullopt) const {
        return build_report_snapshot(targets, outcome_, ownership_, store(), project);
    }

    ApplyFixture fixture_;
    ApplyOutcome outcome_ = new_apply_outcome();
    Ownership ownership_;
};

TEST_F(ReportSnapshotTest, AgentsOnceEachWithTheirHookByExactKey) {
    outcome_.hooks = {"claude", "Codex"};
    const ReportSnapshot result = snapshot({{claude(), {"claude"}}, {shared(), {"codex", "claude", "gemini"}}});
    // Agents appear in the order they are first met, and claude in the second target adds no
    // second row. Hook keys are compared exactly, so "Codex" doesn't give codex a hook.
    EXPECT_EQ(result.agents, (std::vector<ReportAgent>{{"claude", true}, {"codex", false}, {"gemini", false}}));
    EXPECT_TRUE(snapshot({}).agents.empty());
}

TEST_F(ReportSnapshotTest, EachFolderIsReportedOnceByWhatItIs) {
    const std::string collided = skill(claude(), "collided");
    const std::string copied = skill(claude(), "copied");
    const std::string adopted = skill(claude(), "adopted");
    const std::string foreign = skill(claude(), "foreign");
    const std::string working = skill(fixture_.scratch().path() / "work", "working");
    // This link leads to a folder outside the store, so the skill can be edited in place and its
    // row says editable. The link to "stored" below leads into the store and doesn't.
    fs::create_directory_symlink(fixture_.scratch().path() / "work" / "working", claude() / "working");
    const std::string stored = skill(store(), "stored");
    fs::create_directory_symlink(store() / "stored", claude() / "stored");
    skill(claude(), ".hidden");
    fixture_.scratch().write(fs::relative(claude() / "file.txt", fixture_.scratch().path()), "x");
    // The skill "collided" is in the ownership list as well. The collision takes precedence, so
    // its row has no "managed" origin.
    outcome_.collisions = {claude() / "collided"};
    ownership_.entries = {{claude(), "collided", collided, OwnershipMode::Link},
                          {claude(), "copied", copied, OwnershipMode::Copy},
                          {claude(), "adopted", adopted, OwnershipMode::Adopted}};
    // Its former path lies in a target folder, so it adds a row for "gone" although nothing is on
    // disk. The second record's former path belongs to no target and appears only in
    // quarantined_now.
    const QuarantineRecord inside{.digest = "d1", .former_path = claude() / "gone", .reason = QuarantineReason::Blocked};
    const QuarantineRecord outside{.former_path = fixture_.scratch().path() / "project" / "x"};
    outcome_.quarantined = {inside, outside};

    // The same folder twice, as two targets: every entry still appears once.
    const ReportSnapshot result = snapshot({{claude(), {"claude"}}, {claude(), {"cursor"}}});
    // Rows are sorted by id. The hidden folder and the plain file have none, and "stored" counts
    // as unmanaged because a link into the store isn't enough without an ownership entry.
    const std::vector<ReportSkill> expected = {
        {"adopted", adopted, "managed", false, Outcome::Adopted},
        {"collided", collided, std::nullopt, false, Outcome::Collision},
        {"copied", copied, "managed", false, Outcome::Deployed},
        {"foreign", foreign, std::nullopt, false, Outcome::Unmanaged},
        {"gone", "d1", std::nullopt, false, Outcome::Quarantined},
        {"stored", stored, std::nullopt, false, Outcome::Unmanaged},
        {"working", working, std::nullopt, true, Outcome::Unmanaged},
    };
    EXPECT_EQ(result.skills, expected);
    EXPECT_EQ(result.quarantined_now, (std::vector<ReportQuarantine>{report_quarantine_of(inside), report_quarantine_of(outside)}));
}

TEST_F(ReportSnapshotTest, ProjectSkillsAndTheReportAroundTheSnapshot) {
    const fs::path project = fixture_.scratch().path() / "project";
    // Created before a, so the expected order shows that project skills are sorted.
    const std::string b = skill(project, "b");
    const std::string a = skill(project, "a");
    const ReportSnapshot result = snapshot({}, project);
    EXPECT_TRUE(result.skills.empty());
    EXPECT_EQ(result.project_skills, (std::vector<ProjectSkill>{{"a", a}, {"b", b}}));

    const Enrollment enrollment{.source = "s", .machine_id = "m-1", .report_sequence = 4};
    const std::vector<QuarantineRecord> held = {{.former_path = "/x/y", .reason = QuarantineReason::Modified}};
    const std::vector<Refusal> refusals = {{"d", "skill add"}};
    const ManagedSource https{*foundation::http::parse_web_url("https://managed.example/state.dsse")};
    const Report report = build_report(https, enrollment, result, std::nullopt, true, held, refusals);
    // The enrollment holds the last sequence used, so after 4 the new report is number 5.
    EXPECT_EQ(report.sequence, 5u);
    EXPECT_EQ(report.machine_id, "m-1");
    EXPECT_EQ(report.quarantine.size(), 1u);
    EXPECT_EQ(report.refusals, refusals);
    EXPECT_EQ(report.project_skills, result.project_skills);
    // The same input with a file path as its source drops the refusals, while the https source
    // above keeps them.
    EXPECT_TRUE(build_report(ManagedSource{fs::path("/srv/state.dsse")}, enrollment, result, std::nullopt, true, held, refusals)
                    .refusals.empty());
}

}  // namespace
}  // namespace plumewise::core::managed
