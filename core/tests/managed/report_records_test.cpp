/*
 * Pins down the JSON forms of snapshots, deliveries and reports, both as they are read and as they
 * are written. Reading accepts an object with named members or an array by position and fills in
 * absent optional values, while malformed records raise JsonReadError. Writing is compared as
 * exact text, so member order and the choice between null and a missing member are part of what is
 * checked. The last test covers how a quarantine record is shortened to the form used in a report.
 */
#include "plumewise/core/managed/report_records.hpp"

#include <string>

#include <gtest/gtest.h>

#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::core::managed {
namespace {

using nlohmann::json;
namespace json_input = foundation::json;

// Gives the error text, or "(read)" when nothing was thrown. Tests that only need a refusal
// compare against that word and leave the exact message open.
std::string read_error(const std::function<void()>& read) {
    try {
        read();
    } catch (const json_input::JsonReadError& error) {
        return error.what();
    }
    return "(read)";
}

TEST(ReportRecords, SnapshotsReadFromObjectsAndArraysWithTheirAbsentValues) {
    EXPECT_EQ(read_report_snapshot(json::object()), ReportSnapshot{});
    // Positions missing at the end of an array count as absent members, so an empty array equals
    // an empty object.
    EXPECT_EQ(read_report_snapshot(json::array()), ReportSnapshot{});

    // Mixes both forms within one list: the array rows are read by position, a skill as id,
    // digest, origin, editable, outcome. The unknown member "later" must not cause an error.
    const ReportSnapshot snapshot = read_report_snapshot(json::parse(R"({
        "agents": [{"name": "claude", "hook": true}, ["codex", false]],
        "skills": [{"id": "a", "editable": false, "outcome": "deployed", "digest": null},
                   ["b", "sha256-tree-v2:1", "managed", true, "unmanaged"]],
        "quarantined_now": [{"id": "c", "reason": "blocked", "quarantined_at": "2026-01-01T00:00:00+01:00"}],
        "project_skills": [["p", "sha256-tree-v2:2"]],
        "later": "ignored"})"));
    EXPECT_EQ(snapshot.agents, (std::vector<ReportAgent>{{"claude", true}, {"codex", false}}));
    EXPECT_EQ(snapshot.skills, (std::vector<ReportSkill>{
                                   {.id = "a", .outcome = ReportSkillOutcome::Deployed},
                                   {"b", "sha256-tree-v2:1", "managed", true, ReportSkillOutcome::Unmanaged}}));
    // Midnight at +01:00 is 23:00 UTC on the day before, so the offset has to be applied and not
    // just dropped.
    EXPECT_EQ(snapshot.quarantined_now[0].quarantined_at, time::parse_rfc3339("2025-12-31T23:00:00Z"));
    EXPECT_EQ(snapshot.project_skills, (std::vector<ProjectSkill>{{"p", "sha256-tree-v2:2"}}));
    EXPECT_EQ(read_report_snapshot(snapshot_json(snapshot)), snapshot) << "what is written reads back";
}

TEST(ReportRecords, RefusedSnapshotsAndDeliveries) {
    // Missing positions are allowed, but surplus ones aren't: five lists are more than a snapshot
    // has members.
    EXPECT_NE(read_error([] { read_report_snapshot(json::parse(R"([[], [], [], [], []])")); }), "(read)");
    const std::string twice = read_error([] {
        // Goes through the text reader because json::parse keeps only the last of two equal keys,
        // so the duplicate would be gone before the record is read.
        json_input::read_record_text(R"({"agents": [], "agents": []})", read_report_snapshot);
    });
    EXPECT_NE(twice.find("duplicate field `agents`"), std::string::npos) << twice;
    const std::string kept = read_error([] {
        read_report_snapshot(json::parse(R"({"skills": [{"id": "a", "editable": false, "outcome": "kept"}]})"));
    });
    // The error names the accepted words, so a new outcome also has to appear in this list.
    EXPECT_NE(kept.find("`deployed`, `adopted`, `collision`, `quarantined`, `unmanaged`"), std::string::npos) << kept;

    EXPECT_EQ(read_report_delivery(json::parse("[7, true]")), (ReportDelivery{.sequence = 7, .accepted = true}));
    EXPECT_EQ(read_report_delivery(json::parse(R"({"sequence": 7, "accepted": false, "problem": "HTTP 500"})")),
              (ReportDelivery{7, false, "HTTP 500"}));
    // A delivery needs both its number and its result. Unlike the lists of a snapshot, a missing
    // "accepted" has no default.
    EXPECT_NE(read_error([] { read_report_delivery(json::parse("[7]")); }), "(read)");
}

TEST(ReportRecords, WrittenFormsKeepTheirMembersAndOrder) {
    const ReportSkill bare{.id = "a", .outcome = ReportSkillOutcome::Collision};
    // An absent digest is left out, whereas an absent origin_kind is written as null. Readers of
    // the report see the difference, so the two can't be treated alike.
    EXPECT_EQ(snapshot_json({.skills = {bare}})["skills"][0].dump(),
              R"({"id":"a","origin_kind":null,"editable":false,"outcome":"collision"})");
    // The problem is written only when there is one.
    EXPECT_EQ(delivery_json({.sequence = 3, .accepted = true}).dump(), R"({"sequence":3,"accepted":true})");

    const Report report{.machine_id = "m-1", .sequence = 4, .completed = true,
                        .quarantine = {{.id = "q", .reason = QuarantineReason::NotAllowed,
                                        .quarantined_at = time::parse_rfc3339("2026-01-31T09:05:07.120Z")}},
                        .refusals = {{"sha256-tree-v2:9", "skill add"}}};
    // Empty lists are written as [] and an absent issued_at as null. The time keeps three
    // decimals, so .120 isn't shortened to .12.
    EXPECT_EQ(report_json(report).dump(),
              R"({"format_version":1,"machine_id":"m-1","sequence":4,"issued_at":null,"completed":true,"agents":[],)"
              R"("skills":[],"quarantine":[{"id":"q","reason":"not-allowed","quarantined_at":"2026-01-31T09:05:07.120Z"}],)"
              R"("quarantined_now":[],"refusals":[{"digest":"sha256-tree-v2:9","command":"skill add"}],"project_skills":[]})");
}

TEST(ReportRecords, AQuarantineRecordIsNamedByItsFormerFolder) {
    const QuarantineRecord record{.digest = "sha256-tree-v2:1", .former_path = "/home/u/.claude/skills/skill-a",
                                  .reason = QuarantineReason::Blocked, .quarantined_at = time::parse_rfc3339("2026-01-01T00:00:00Z"),
                                  .content_path = "/q/content"};
    // Only the folder's name becomes the id. The full former path and the content path stay out of
    // the report.
    EXPECT_EQ(report_quarantine_of(record),
              (ReportQuarantine{"skill-a", "sha256-tree-v2:1", QuarantineReason::Blocked, record.quarantined_at}));
    // A trailing slash doesn't make the id empty, but the root has no name to give.
    EXPECT_EQ(path_id("/a/b/"), "b");
    EXPECT_EQ(path_id("/"), "");
    // The invalid byte 0xFF is replaced by U+FFFD, in UTF-8 the bytes EF BF BD, since the id has
    // to be valid text in the report's JSON.
    EXPECT_EQ(path_id("/a/x\xFFy"), "x\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace plumewise::core::managed
