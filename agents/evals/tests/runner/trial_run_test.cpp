// Trials of real agent programs: the stand-in agent under each agent's name first on PATH.

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/runner/eval_runner.hpp"
#include "plumewise/testing/recorded_voice.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/stand_in_agents.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::agents::evals::runner {
namespace {

namespace fs = std::filesystem;
using artifacts::IsolationLevel;
using artifacts::TrialStatus;

constexpr const char* kClaudeStream =
    R"(out {"type":"system","subtype":"init","version":"2.1.0","skills":["deploy","other"]})"
    "\n"
    R"(out {"type":"result","subtype":"success","is_error":false,"result":"done","total_cost_usd":0.25})"
    "\n";

// A file that cannot be opened gives an empty list, so callers check the size or use at(), which
// throws on a missing line.
std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Holds the calling thread, and the threads and programs it starts, to one core while it lives.
class OneCore {
public:
    // Saves the current mask first, then narrows it to the lowest core already allowed. With cores
    // 2 and 3 allowed it picks 2; taking core 0 blindly could fail in a restricted container.
    // Threads and child processes created afterwards inherit the mask.
    OneCore() {
        sched_getaffinity(0, sizeof(saved_), &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof(one), &one);
    }
    // Restores the mask of the calling thread, so the object must be destroyed on the thread that
    // created it.
    ~OneCore() { sched_setaffinity(0, sizeof(saved_), &saved_); }
    // A copy would restore the saved mask a second time, possibly while another object still needs
    // the pin.
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t saved_{};
};

class TrialRunTest : public ::testing::Test {
protected:
    TrialRunTest() {
        project_.write("SKILL.md", "---\nname: deploy\n---\n# deploy\n");
        project_.write("refs/a.md", "reference\n");
    }

    // Settings for a trial that tests the project's own skill. The workspace root and the skill
    // folder are the same directory, so a change to the project would show that isolation failed.
    TrialSettings isolated(std::string agent_key) const {
        return {.agent_key = std::move(agent_key),
                .workspace_root = project_.path(),
                .skill_under_test = isolation::SkillUnderTest{"deploy", isolation::SkillFolder{project_.path()}},
                .retain_dir = retained_.path(),
                .timeout_seconds = 20};
    }
    // Sets CODEX_HOME and nothing else, so the runner is told of the test's codex home and not of
    // one belonging to the person running the tests.
    foundation::platform::EnvironmentSnapshot environment() const {
        foundation::platform::EnvironmentSnapshot snapshot;
        snapshot.variables["CODEX_HOME"] = codex_home_.path().string();
        return snapshot;
    }
    fs::path record() const { return agents_.record_folder("run"); }

    const testing::StandInAgents agents_{{"claude", "codex", "gemini", "opencode"}};
    // PATH is replaced, not extended, so an agent installed on the machine cannot be started by
    // mistake.
    testing::ScopedEnv path_{"PATH", agents_.bin().string()};
    testing::ScopedEnv scenarios_{"FAKE_AGENT_SCENARIO", agents_.scenario_variable()};
    testing::ScratchDir project_;
    testing::ScratchDir retained_;
    testing::ScratchDir codex_home_;
    plumewise::testing::RecordedVoice messages_;
};

TEST_F(TrialRunTest, AVisitorSeesTheFinishedTrialInItsScratchFolder) {
    agents_.scenario("claude", std::string("stdin all\nwrite made.txt hello\\n\n") + kClaudeStream);
    const EvalRunner runner(environment(), messages_);
    fs::path seen;
    std::string made;
    std::string trace;
    // The visitor runs after the agent has finished and before the scratch folder is removed. It
    // has to copy what it needs, because the folder is gone once run_trial returns.
    runner.run_trial({.id = "c1", .prompt = "go"}, isolated("claude"), {},
                     [&](const TrialRun& run, const fs::path& working_dir) {
                         seen = working_dir;
                         made = testing::read_file(working_dir / "made.txt");
                         trace = run.trace_text;
                     });
    EXPECT_EQ(made, "hello\n");
    EXPECT_FALSE(trace.empty());
    EXPECT_FALSE(seen.string().starts_with(project_.path().string()));
    EXPECT_FALSE(fs::exists(seen)) << "the scratch folder goes after the visit";
}

TEST_F(TrialRunTest, AnIsolatedClaudeTrialRunsInAScratchFolderAndLeavesTheProjectAlone) {
    agents_.scenario("claude", "record " + record().string() + "\nstdin all\nwrite made.txt hello\\n\n" + kClaudeStream);
    // Taken before the trial, so the comparison at the end catches any file that was added,
    // changed or removed in the project.
    const auto before = testing::tree_snapshot(project_.path());
    TrialRun run;
    {
        // The runner lives in its own block, so the checks on the project and the retained folder
        // also cover whatever its destructor does.
        const EvalRunner runner(environment(), messages_);
        run = runner.run_trial({.id = "c1", .prompt = "deploy it"}, isolated("claude"), {});
    }
    EXPECT_EQ(run.result.status, TrialStatus::Passed) << run.result.error_message.value_or("") << run.stderr_text;
    const auto argv = lines_of(record() / "argv");
    // Finds the flag first and then reads the argument after it. The ASSERT stops the test before
    // std::next could step past the end.
    const auto flag = std::find(argv.begin(), argv.end(), "--setting-sources");
    ASSERT_NE(flag, argv.end());
    EXPECT_EQ(*std::next(flag), "project");
    // The working directory the agent itself recorded, which shows where it really ran and not
    // just where the settings pointed.
    const fs::path cwd = lines_of(record() / "cwd").at(0);
    EXPECT_FALSE(cwd.string().starts_with(project_.path().string()));
    EXPECT_FALSE(fs::exists(cwd)) << "the scratch folder of a passed trial is removed";
    ASSERT_TRUE(run.isolation);
    EXPECT_EQ(run.isolation->project_scope, IsolationLevel::Isolated);
    EXPECT_EQ(run.isolation->user_scope, IsolationLevel::Isolated);
    EXPECT_EQ(run.isolation->agent_version, "2.1.0");
    // The list is taken from the agent's init line, so it includes "other", which the project does
    // not contain.
    EXPECT_EQ(run.isolation->ambient_skills, (std::vector<std::string>{"deploy", "other"}));
    ASSERT_TRUE(run.workspace_diff);
    EXPECT_NE(run.workspace_diff->find("+++ b/made.txt"), std::string::npos) << *run.workspace_diff;
    EXPECT_EQ(run.result.cost_usd, 0.25);
    EXPECT_EQ(testing::tree_snapshot(project_.path()), before);
    // A passed trial leaves nothing in the retain folder; keeping workspaces is for failures.
    EXPECT_TRUE(fs::is_empty(retained_.path()));
}

TEST_F(TrialRunTest, FailedTrialsAreRetainedUnderNumberedNames) {
    // The agent reports success and then exits with 3, so the exit code alone makes the trial fail
    // and its workspace worth keeping.
    agents_.scenario("claude", std::string("stdin all\n") + kClaudeStream + "exit 3\n");
    const EvalRunner runner(environment(), messages_);
    for (int trial = 0; trial < 2; ++trial) {
        const auto run = runner.run_trial({.id = "c1", .prompt = "go"}, isolated("claude"), {});
        EXPECT_EQ(run.result.error_message, "EVAL_TRIAL_ERROR: agent exited 3");
    }
    EXPECT_TRUE(fs::is_directory(retained_.path() / "workspace-c1"));
    // Both trials have the case id "c1". The second must take the suffix "-2" and not overwrite
    // the workspace kept from the first.
    EXPECT_TRUE(fs::is_directory(retained_.path() / "workspace-c1-2"));
    EXPECT_NE(messages_.str().find("eval: retained failed isolated workspace for case 'c1' at "), std::string::npos)
        << messages_.str();
}

TEST_F(TrialRunTest, ATrialPastItsTimeLimitIsAnErrorEndingInATimeoutRecord) {
    // The result line is printed before the sleep, so the trial has a successful terminal event
    // when the limit of one second cuts it off.
    agents_.scenario("claude", std::string("stdin all\n") + kClaudeStream + "sleep 5000\n");
    auto settings = isolated("claude");
    settings.timeout_seconds = 1;
    const EvalRunner runner(environment(), messages_);
    const auto run = runner.run_trial({.id = "c1", .prompt = "go"}, settings, {});
    EXPECT_EQ(run.result.error_message, "EVAL_CASE_TIMEOUT: Case timed out after 1s");
    // The part after the last newline is the final trace record; a timeout record anywhere earlier
    // would not satisfy this.
    EXPECT_NE(run.trace_text.substr(run.trace_text.rfind('\n') + 1).find("\"timeout\""), std::string::npos)
        << run.trace_text;
}

// Runs the same scenario twice, first with the output held in memory and then with a case folder,
// and expects equal content. While the agent runs, the scenario also lists the trial folder, to
// show which names are visible before the commit.
TEST_F(TrialRunTest, ATrialWithACaseFolderWritesWhatAHeldTrialHoldsAndShowsItOnlyOnceCommitted) {
    struct Row {
        const char* name;
        std::string steps;  // after the trial folder is listed
        std::uint64_t timeout_seconds;
    };
    const testing::ScratchDir cases;
    const fs::path trial_dir = cases.path() / "trial-1";
    // Kept beside the trial folder and not in it, so the listing never lists itself.
    const fs::path listing = cases.path() / "listing";
    const std::vector<Row> rows = {
        {"passed", std::string(kClaudeStream) + "out {\"type\":\"tool_use\",\"name\":\"Bash\"}\n", 20},
        {"timed out", std::string(kClaudeStream) + "sleep 5000\n", 1},
    };
    for (const Row& row : rows) {
        // Shell words only: PATH holds the stand-ins alone.
        agents_.scenario("claude", "stdin all\nout first line\nsh for f in " + trial_dir.string() +
                                       "/*; do echo \"${f##*/}\"; done > " + listing.string() + "\n" + row.steps);
        auto settings = isolated("claude");
        settings.timeout_seconds = row.timeout_seconds;
        const EvalRunner runner(environment(), messages_);
        // Without a case folder there is no trial-1 yet, so the shell pattern matches nothing and
        // the listing is of no use. The second run overwrites it, because ">" truncates the file.
        const TrialRun held = runner.run_trial({.id = "c1", .prompt = "go"}, settings, {});
        settings.case_dir = cases.path();
        const TrialRun written = runner.run_trial({.id = "c1", .prompt = "go"}, settings, {});

        const std::string seen = testing::read_file(listing);
        EXPECT_NE(seen.find("stdout.txt.tmp"), std::string::npos) << row.name << ": " << seen;
        // The trailing newline matters: "stdout.txt.tmp" contains "stdout.txt", but not
        // "stdout.txt" followed by a line end.
        EXPECT_EQ(seen.find("stdout.txt\n"), std::string::npos) << row.name << ": only finished files carry the name";
        EXPECT_EQ(seen.find("trace.jsonl\n"), std::string::npos) << row.name;
        ASSERT_TRUE(written.output_files) << row.name;
        // With a case folder the output goes to files, so the in-memory fields stay empty and a
        // caller must read the files instead.
        EXPECT_TRUE(written.stdout_bytes.empty() && written.trace_text.empty()) << row.name;
        // The trial is over, yet the final name is still missing. It appears with commit(), so a
        // reader never finds a half-written file under it.
        EXPECT_FALSE(fs::exists(trial_dir / "stdout.txt")) << row.name;

        written.output_files->commit();
        EXPECT_EQ(testing::read_file(trial_dir / "stdout.txt"), held.stdout_bytes) << row.name;
        EXPECT_EQ(testing::read_file(trial_dir / "trace.jsonl"), held.trace_text) << row.name;
        // Stderr is still returned in memory in both modes, unlike stdout and the trace.
        EXPECT_EQ(written.stderr_text, held.stderr_text) << row.name;
        EXPECT_EQ(written.result.status, held.result.status) << row.name;
        EXPECT_EQ(written.result.error_message, held.result.error_message) << row.name;
        EXPECT_EQ(written.result.command_count, held.result.command_count) << row.name;
        ASSERT_TRUE(written.isolation && held.isolation) << row.name;
        EXPECT_EQ(written.isolation->agent_version, held.isolation->agent_version) << row.name;
        EXPECT_EQ(written.isolation->ambient_skills, held.isolation->ambient_skills) << row.name;
        // The next row uses the same trial folder. Left in place, the committed files would show
        // up in its listing and break the checks on unfinished names.
        fs::remove_all(trial_dir);
    }
}

TEST_F(TrialRunTest, AgentsThatCannotIsolateSaySo) {
    // Neither gemini nor opencode has a scenario of its own here, so both use the default one.
    agents_.scenario("default", "stdin all\nout {}\n");
    const EvalRunner runner(environment(), messages_);
    const auto gemini = runner.run_trial({.id = "c1", .prompt = "go"}, isolated("gemini"), {});
    EXPECT_NE(messages_.str().find("warning: agent 'gemini' cannot isolate user-scope skills; project scope is "
                                   "isolated, user scope is not (recorded in the isolation report)\n"),
              std::string::npos)
        << messages_.str();
    // Here isolation is given up as a whole: both scopes are reported as inherited, whereas gemini
    // loses just the user scope. The trial still runs and the report tells the difference.
    const auto opencode = runner.run_trial({.id = "c1", .prompt = "go"}, isolated("opencode"), {});
    EXPECT_NE(messages_.str().find("warning: skill isolation degraded to inherit on agent 'opencode': "),
              std::string::npos)
        << messages_.str();
    ASSERT_TRUE(opencode.isolation);
    EXPECT_EQ(opencode.isolation->project_scope, IsolationLevel::Inherited);
    EXPECT_EQ(opencode.isolation->user_scope, IsolationLevel::Inherited);
}

TEST_F(TrialRunTest, CodexTrialsShareOneScratchHomeWhoseRotatedLoginIsCopiedBack) {
    // The login the user has before the run. Its mode is narrowed to 0600 so the test can tell
    // whether copying back keeps it private.
    codex_home_.write("auth.json", "old-token");
    ::chmod((codex_home_.path() / "auth.json").c_str(), 0600);
    // The agent records its CODEX_HOME and then replaces the login there, as a token refresh
    // would. The path is taken from the variable, so the write lands in whatever home the runner
    // gave it.
    agents_.scenario("codex", "record " + record().string() + "\nenv CODEX_HOME\nstdin all\nwrite $CODEX_HOME/auth.json new-token\n");
    {
        const EvalRunner runner(environment(), messages_);
        // Both trials use one runner, and it is this runner that shares the scratch home between
        // them. The block then ends it before the user's login is read.
        for (int trial = 0; trial < 2; ++trial) runner.run_trial({.id = "c1", .prompt = "go"}, isolated("codex"), {});
    }
    const auto homes = lines_of(record() / "env");
    // One recorded line per trial. Equal lines mean a shared home, and the next check shows that
    // it is not the user's own folder.
    ASSERT_EQ(homes.size(), 2U);
    EXPECT_EQ(homes[0], homes[1]);
    EXPECT_NE(homes[0], "CODEX_HOME=" + codex_home_.path().string());
    EXPECT_EQ(testing::read_file(codex_home_.path() / "auth.json"), "new-token");
    EXPECT_EQ(fs::status(codex_home_.path() / "auth.json").permissions() & fs::perms::mask, fs::perms(0600));
    EXPECT_NE(messages_.str().find("notice: codex rotated its auth token during this eval run"), std::string::npos)
        << messages_.str();
}

TEST_F(TrialRunTest, CodexWithoutAnyHomeInheritsTheUserScopeAndANewLoginReachesTheUsersHome) {
    agents_.scenario("codex", "stdin all\nwrite $CODEX_HOME/auth.json first-login\n");
    {
        // The empty environment names no home to take a login from, so the user scope is reported
        // as inherited.
        const EvalRunner runner({}, messages_);
        const auto run = runner.run_trial({.id = "c1", .prompt = "go"}, isolated("codex"), {});
        ASSERT_TRUE(run.isolation);
        EXPECT_EQ(run.isolation->user_scope, IsolationLevel::Inherited);
    }
    // Has to stand before the second run, since messages_ collects the output of both runners.
    EXPECT_EQ(messages_.str().find("warning"), std::string::npos) << messages_.str();

    // No login before the run: the one the agent writes is the user's afterwards.
    {
        const EvalRunner runner(environment(), messages_);
        runner.run_trial({.id = "c1", .prompt = "go"}, isolated("codex"), {});
    }
    // The user's home had no auth.json to compare with, so a login that first appears during the
    // run must be copied back as well.
    EXPECT_EQ(testing::read_file(codex_home_.path() / "auth.json"), "first-login");
    EXPECT_NE(messages_.str().find("notice: codex rotated its auth token during this eval run; the refreshed auth.json "
                                   "was copied back to "),
              std::string::npos)
        << messages_.str();
}

TEST_F(TrialRunTest, ScratchFoldersAreTheUsersAlone) {
    agents_.scenario("codex", "record " + record().string() + "\nenv CODEX_HOME\nstdin all\n");
    const EvalRunner runner(environment(), messages_);
    fs::perms workspace{};
    // The mode is read inside the visitor because the workspace no longer exists after the call.
    runner.run_trial({.id = "c1", .prompt = "go"}, isolated("codex"), {},
                     [&](const TrialRun&, const fs::path& working_dir) {
                         workspace = fs::status(working_dir).permissions() & fs::perms::mask;
                     });
    // owner_all is 0700: full access for the user, none for the group or others.
    EXPECT_EQ(workspace, fs::perms::owner_all);
    // The recorded line has the form NAME=value, so cutting off "CODEX_HOME=" leaves the bare
    // path. The runner is still alive at this point, which keeps the scratch home in place for the
    // check.
    const std::string home = lines_of(record() / "env").at(0).substr(std::string("CODEX_HOME=").size());
    EXPECT_EQ(fs::status(home).permissions() & fs::perms::mask, fs::perms::owner_all);
}

TEST_F(TrialRunTest, ASkillThatCannotBeCopiedFailsTheTrialBeforeTheAgentStarts) {
    agents_.scenario("claude", "record " + record().string() + "\nstdin all\n" + kClaudeStream);
    const std::vector<checks::CheckDefinition> checks{{checks::FileExists{.path = "made.txt"}}};
    const EvalRunner runner(environment(), messages_);

    // A link to a folder inside the project itself. Even so the copy refuses it, and the error has
    // to name the link so the user can find it.
    fs::create_directory_symlink(project_.path() / "refs", project_.path() / "linked");
    const auto linked = runner.run_trial({.id = "c1", .prompt = "go"}, isolated("claude"), checks);
    EXPECT_EQ(linked.result.status, TrialStatus::Error);
    const std::string linked_error = linked.result.error_message.value_or("");
    EXPECT_TRUE(linked_error.starts_with("EVAL_ISOLATION_WORKSPACE: cannot copy skill files: ")) << linked_error;
    EXPECT_NE(linked_error.find((project_.path() / "linked").string()), std::string::npos) << linked_error;
    // The link must go before the second part, which is meant to fail for another reason.
    fs::remove(project_.path() / "linked");

    // An existing folder without SKILL.md, so the failure is about the missing document and not
    // about the folder.
    const testing::ScratchDir no_document;
    TrialSettings settings = isolated("claude");
    settings.skill_under_test = isolation::SkillUnderTest{"deploy", isolation::SkillFolder{no_document.path()}};
    const auto unreadable = runner.run_trial({.id = "c1", .prompt = "go"}, settings, checks);
    EXPECT_EQ(unreadable.result.status, TrialStatus::Error);
    const std::string unreadable_error = unreadable.result.error_message.value_or("");
    EXPECT_TRUE(unreadable_error.starts_with("EVAL_ISOLATION_SOURCE_UNREADABLE: cannot read " +
                                             (no_document.path() / "SKILL.md").string() + ": "))
        << unreadable_error;
    // One check was passed in, but a trial that never got a workspace must not report results for
    // it.
    EXPECT_TRUE(unreadable.result.check_results.empty());
    // The scenario would have recorded the arguments at start, so the missing file covers both
    // trials above.
    EXPECT_FALSE(fs::exists(record() / "argv")) << "the agent never started";
}

TEST_F(TrialRunTest, ACaseRunsAgentsSideBySideOnlyAsFarAsItsPermitsAllowAlsoOnOneCore) {
    // Made before any runner, since threads and processes take over the mask when they are
    // created. On one core the overlap must come from the permits and not from spare processors.
    const OneCore pinned;
    // Strict start and end pairs mean that no agent began before the previous one had finished. In
    // the other log, four starts come before the first end.
    const std::vector<std::string> one_at_a_time{"start", "end", "start", "end", "start", "end", "start", "end"};
    const std::vector<std::string> all_at_once{"start", "start", "start", "start", "end", "end", "end", "end"};
    const struct {
        std::uint32_t parallelism;
        std::string steps;
        std::vector<std::string> log;
    } rows[] = {
        {0, "log start\nlog end\n", one_at_a_time},
        // Each agent waits for all four to have started, so four permits must let four overlap.
        {4, "log start\ngather 4\nlog end\n", all_at_once},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.parallelism);
        // Each row logs to its own folder, so lines from the serial run cannot mix with those of
        // the parallel one.
        const fs::path log = agents_.record_folder("case-" + std::to_string(row.parallelism));
        agents_.scenario("claude", "record " + log.string() + "\nstdin all\n" + row.steps + kClaudeStream);
        const EvalRunner runner(environment(), messages_);
        // No skill under test, so these trials skip isolation. If fewer than four agents could
        // overlap, "gather 4" would keep waiting, and the limit of 60 seconds would turn that into
        // failed trials.
        const TrialSettings settings{.agent_key = "claude", .workspace_root = project_.path(), .timeout_seconds = 60};
        const auto result = runner.run_case({.id = "c1", .prompt = "go"}, settings, {}, 4, row.parallelism);
        EXPECT_EQ(lines_of(log / "log"), row.log);
        ASSERT_EQ(result.trials.size(), 4U);
        for (const auto& trial : result.trials) {
            EXPECT_EQ(trial.status, TrialStatus::Passed) << trial.error_message.value_or("");
        }
    }
}

}  // namespace
}  // namespace plumewise::agents::evals::runner
