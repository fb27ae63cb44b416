/*
 * Checks how the outcome of setting up isolation, the agent's name and the agent's raw output
 * combine into one report, and how the workspace of a failed case is kept. The report tests feed
 * build_isolation_report literal outcomes and output text, so no agent runs. The retention test
 * works on real folders: a kept workspace is moved to a free name under the retention folder, or
 * stays where it was when that folder cannot be made.
 */
#include "plumewise/agents/evals/isolation/isolation_report.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::isolation {
namespace {

namespace fs = std::filesystem;
using artifacts::IsolationLevel;

TEST(IsolationReport, NamesWhatEachAgentCanIsolate) {
    const IsolationOutcome isolated{.requested = true, .work_dir = "/tmp/scratch"};
    struct Row {
        const char* agent;
        bool scratch_codex_home;
        IsolationLevel user_scope;
        std::optional<std::string> mechanism;
        std::optional<std::string> degrade_reason;
    };
    // codex stands here twice because its user scope depends on scratch_codex_home: with it the
    // scope is Isolated and a mechanism is named, without it the scope is Inherited and a reason
    // takes the mechanism's place.
    const std::vector<Row> rows = {
        {"claude", false, IsolationLevel::Isolated, "--setting-sources project", std::nullopt},
        {"codex", true, IsolationLevel::Isolated, "scratch CODEX_HOME", std::nullopt},
        {"codex", false, IsolationLevel::Inherited, std::nullopt,
         "scratch CODEX_HOME could not be allocated; codex user scope not isolated"},
        {"pi", false, IsolationLevel::Isolated, "--no-skills --skill", std::nullopt},
        {"tarnex", false, IsolationLevel::Isolated, "AgentConfig.skills_dirs override", std::nullopt},
        {"gemini", false, IsolationLevel::Unsupported, std::nullopt,
         "agent 'gemini' has no user-scope isolation mechanism"},
        {"other", false, IsolationLevel::Unsupported, std::nullopt, "agent 'other' has no user-scope isolation mechanism"},
    };
    for (const Row& row : rows) {
        IsolationOutcome outcome = isolated;
        outcome.scratch_codex_home = row.scratch_codex_home;
        const artifacts::IsolationReport report = build_isolation_report(row.agent, outcome, "");
        EXPECT_EQ(report.project_scope, IsolationLevel::Isolated) << row.agent;
        EXPECT_EQ(report.user_scope, row.user_scope) << row.agent;
        EXPECT_EQ(report.mechanism, row.mechanism) << row.agent;
        EXPECT_EQ(report.degrade_reason, row.degrade_reason) << row.agent;
        EXPECT_EQ(report.workspace_root, fs::path("/tmp/scratch")) << row.agent;
    }
    // Isolation was requested but there is no work_dir, so both scopes fall back to Inherited and
    // the outcome's own reason is passed on.
    const artifacts::IsolationReport degraded = build_isolation_report(
        "opencode", {.requested = true, .degrade_reason = "no skills path"}, "");
    // Comparing the whole struct also proves that the fields left out here, such as mechanism and
    // workspace_root, keep their defaults.
    EXPECT_EQ(degraded, (artifacts::IsolationReport{.requested = true, .project_scope = IsolationLevel::Inherited,
                                                    .user_scope = IsolationLevel::Inherited,
                                                    .degrade_reason = "no skills path"}));
    EXPECT_EQ(build_isolation_report("claude", {}, "").project_scope, IsolationLevel::Inherited);
}

TEST(IsolationReport, ReadsTheFirstInitLineOfTheAgentsOutput) {
    // Two lines must be passed over before the match: one that is no JSON and one of another
    // subtype. The match has blanks around it, and the later init line with version 9 must not
    // replace it.
    const std::string out =
        "not json\n{\"type\":\"system\",\"subtype\":\"other\",\"version\":\"0\"}\n"
        "  {\"type\":\"system\",\"subtype\":\"init\",\"version\":\"2.1\",\"skills\":[\"a\",{\"name\":\"b\"},3,{}]}  \n"
        "{\"type\":\"system\",\"subtype\":\"init\",\"version\":\"9\"}\n";
    const artifacts::IsolationReport claude = build_isolation_report("claude", {}, out);
    EXPECT_EQ(claude.agent_version, "2.1");
    // A skill may be a plain string or an object with a name; the number 3 and the empty object
    // are dropped without losing the others.
    EXPECT_EQ(claude.ambient_skills, (std::vector<std::string>{"a", "b"}));
    // The version is read for codex too, but the skills in the same line are not reported for it.
    const artifacts::IsolationReport codex = build_isolation_report("codex", {}, out);
    EXPECT_EQ(codex.agent_version, "2.1");
    EXPECT_TRUE(codex.ambient_skills.empty());
    const artifacts::IsolationReport bare =
        build_isolation_report("claude", {}, "{\"type\":\"system\",\"subtype\":\"init\",\"version\":\"1\"}\xff");
    EXPECT_TRUE(bare.ambient_skills.empty());
    EXPECT_FALSE(build_isolation_report("claude", {}, "").agent_version);
}

TEST(WorkspaceRetention, KeepsFailedWorkspacesUnderFreeNames) {
    const testing::ScratchDir dir;
    const fs::path retain = dir.path() / "runs/workspaces";
    std::vector<std::string> notices;
    for (const char* scratch : {"s1", "s2"}) {
        dir.write(std::string(scratch) + "/file", scratch);
        // Both rounds use case c1, so the second finds workspace-c1 taken and gets the suffix -2
        // instead of overwriting the first.
        const RetainedWorkspace kept = retain_failed_workspace(dir.path() / scratch, "c1", retain);
        notices.push_back(kept.notice);
        EXPECT_FALSE(fs::exists(dir.path() / scratch));
    }
    EXPECT_EQ(testing::read_file(retain / "workspace-c1/file"), "s1");
    EXPECT_EQ(testing::read_file(retain / "workspace-c1-2/file"), "s2");
    EXPECT_EQ(notices[1], "eval: retained failed isolated workspace for case 'c1' at " + (retain / "workspace-c1-2").string());

    dir.write("s3/file", "s3");
    // A plain file where a parent folder is needed makes creating the retention folder fail,
    // whatever the user's permissions.
    const fs::path blocked = dir.write("blocked", "a file, not a folder");
    const RetainedWorkspace stayed = retain_failed_workspace(dir.path() / "s3", "c1", blocked / "workspaces");
    EXPECT_EQ(stayed.location, dir.path() / "s3");
    EXPECT_TRUE(fs::exists(dir.path() / "s3/file"));
}

}  // namespace
}  // namespace plumewise::agents::evals::isolation
