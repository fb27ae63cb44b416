/*
 * Checks how a finished agent run becomes a trial result: its status, error text, cost and trace.
 * The agent itself is replaced by a callback given to EvalRunner, which returns a prepared
 * AgentRunResult or throws. Tests of run_trial look at one outcome at a time. Tests of run_case
 * start four trials through the same kind of callback and use atomic counters, because the
 * callback may run on several threads at once.
 */
#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/runner/eval_runner.hpp"
#include "plumewise/testing/recorded_voice.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::runner {
namespace {

namespace events = sdk::events;
using runtime::dispatch::AgentRunResult;
using sdk::runner::RunnerError;

// Builds a run that ended by itself, with the given exit code and the events numbered from 0. The
// events carry the key "claude" even when a test runs another agent, so the agent key in the
// settings is what varies the outcome.
AgentRunResult completed(std::vector<events::AgentEventPayload> payloads, int exit_code = 0) {
    AgentRunResult result;
    // The output must exist before the exit code can be set through it. The runs built by hand for
    // a timeout or a failed start leave it out and set error instead.
    result.output.emplace();
    result.output->exit_code = exit_code;
    std::uint64_t seq = 0;
    for (auto& payload : payloads) result.events.push_back({.agent_key = "claude", .payload = payload, .seq = seq++});
    return result;
}

events::Terminal terminal(events::TerminalOutcome outcome, std::optional<std::string> reason = {},
                          std::optional<double> cost = {}) {
    return {.outcome = outcome, .reason = std::move(reason), .message = {}, .cost_usd = cost};
}

// One row of the table: the prepared run, the agent it is attributed to, and the status and
// message expected from it. No error_message means that the result must have none.
struct OutcomeCase {
    std::string name;
    std::string agent_key;
    AgentRunResult run;
    artifacts::TrialStatus status;
    std::optional<std::string> error_message;
};

TEST(TrialOutcome, StatusAndFirstApplicableErrorMessage) {
    using enum events::TerminalOutcome;
    // Holds a successful terminal event as well as the timeout error, so the row shows that the
    // timeout wins over what the agent reported.
    AgentRunResult timed_out;
    timed_out.error = RunnerError::timed_out("", "", std::chrono::seconds(1));
    timed_out.events.push_back({.agent_key = "claude", .payload = terminal(Success), .seq = 0});
    AgentRunResult unstartable;
    unstartable.error = RunnerError::spawn_failed("no such file");
    // The rows fix which problem is reported. A nonzero exit code is an error despite a successful
    // terminal event. A stream without a terminal event is an error for claude but passes for
    // gemini. A reported failure uses its reason, or "no detail" when there is none.
    const std::vector<OutcomeCase> cases = {
        {"success", "claude", completed({terminal(Success)}), artifacts::TrialStatus::Passed, {}},
        {"timeout", "claude", timed_out, artifacts::TrialStatus::Error, "EVAL_CASE_TIMEOUT: Case timed out after 1s"},
        {"exit 3", "claude", completed({terminal(Success)}, 3), artifacts::TrialStatus::Error,
         "EVAL_TRIAL_ERROR: agent exited 3"},
        {"no terminal", "claude", completed({}), artifacts::TrialStatus::Error,
         "EVAL_TRIAL_ERROR: agent 'claude' stream ended with no terminal event"},
        {"no terminal gemini", "gemini", completed({}), artifacts::TrialStatus::Passed, {}},
        {"failure no detail", "codex", completed({terminal(Error)}), artifacts::TrialStatus::Error,
         "EVAL_TRIAL_ERROR: agent reported failure: no detail"},
        {"failure reason", "codex", completed({terminal(Error, "quota")}), artifacts::TrialStatus::Error,
         "EVAL_TRIAL_ERROR: agent reported failure: quota"},
        {"run error", "claude", unstartable, artifacts::TrialStatus::Error,
         std::string("Agent execution failed: ") + RunnerError::spawn_failed("no such file").what()},
    };
    const testing::ScratchDir project;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        plumewise::testing::RecordedVoice messages;
        // The callback takes any arguments and returns the row's run, so no process is started. It
        // refers to entry, which outlives the runner within the loop body.
        const EvalRunner runner({}, messages, [&](auto&&...) { return entry.run; });
        const TrialSettings settings{.agent_key = entry.agent_key, .workspace_root = project.path(), .timeout_seconds = 1};
        const auto run = runner.run_trial({.id = "c1", .prompt = "go"}, settings, {});
        EXPECT_EQ(run.result.status, entry.status);
        EXPECT_EQ(run.result.error_message, entry.error_message);
    }
}

TEST(TrialOutcome, TimeoutKeepsEventsAndEndsTheTraceWithATimeoutRecord) {
    AgentRunResult timed_out;
    timed_out.error = RunnerError::timed_out("", "", std::chrono::seconds(1));
    // The one event has seq 0, so the timeout record that follows it must get seq 1.
    timed_out.events.push_back({.agent_key = "claude", .payload = events::Terminal{}, .seq = 0});
    plumewise::testing::RecordedVoice messages;
    const EvalRunner runner({}, messages, [&](auto&&...) { return timed_out; });
    const testing::ScratchDir project;
    const auto run = runner.run_trial({.id = "c1"}, {.agent_key = "claude", .workspace_root = project.path(),
                                                     .timeout_seconds = 1}, {});
    // Takes the text after the last newline. For a single-line trace rfind returns npos, and npos
    // + 1 wraps to 0, which keeps the whole text. A trace ending in a newline would give an empty
    // last line and fail the checks below.
    const auto last_line = run.trace_text.substr(run.trace_text.rfind('\n') + 1);
    EXPECT_NE(last_line.find("\"timeout\""), std::string::npos) << run.trace_text;
    EXPECT_NE(last_line.find("\"seq\":1"), std::string::npos) << run.trace_text;
    EXPECT_FALSE(run.stderr_text.empty());
}

TEST(TrialOutcome, CostsAddUpAndTheLastTerminalCounts) {
    using enum events::TerminalOutcome;
    plumewise::testing::RecordedVoice messages;
    const EvalRunner runner({}, messages, [](auto&&...) {
        // Two terminal events in one run: the costs are summed, 0.25 + 0.5 = 0.75, while the
        // reason comes from the later event. These values are exact in binary, so comparing for
        // equality is sound.
        return completed({terminal(Success, {}, 0.25), terminal(Success, "second", 0.5)});
    });
    const testing::ScratchDir project;
    const auto run = runner.run_trial({.id = "c1"}, {.agent_key = "claude", .workspace_root = project.path()}, {});
    EXPECT_EQ(run.result.cost_usd, 0.75);
    ASSERT_TRUE(run.result.terminal);
    EXPECT_EQ(run.result.terminal->reason, "second");
}

TEST(TrialOutcome, BlankModelIsNotPassedAndAThrowingRunIsAnError) {
    plumewise::testing::RecordedVoice messages;
    // Starts with a value that is neither the blank model nor nullopt, so the check below also
    // fails if the callback never ran.
    std::optional<std::string> seen_model = "unset";
    const EvalRunner runner({}, messages, [&](const sdk::runner::AgentRunOptions& options, auto&&...) -> AgentRunResult {
        seen_model = options.model;
        // The exception must not leave run_trial. It becomes the trial's error message, and the
        // same text is put in stderr_text.
        throw std::runtime_error("pool gone");
    });
    const testing::ScratchDir project;
    const auto run = runner.run_trial(
        {.id = "c1"}, {.agent_key = "claude", .workspace_root = project.path(), .model = std::string("  ")}, {});
    EXPECT_EQ(seen_model, std::nullopt);
    EXPECT_EQ(run.result.error_message, "spawn_blocking failed: pool gone");
    EXPECT_EQ(run.stderr_text, "spawn_blocking failed: pool gone");
}

TEST(RunCase, BoundsConcurrencyByThePermitsAndNumbersEveryTrial) {
    // Zero permits must behave like one, which is why the expected peak below is max(parallelism,
    // 1).
    for (const std::uint32_t parallelism : {0U, 1U, 4U}) {
        SCOPED_TRACE(parallelism);
        std::atomic<int> running = 0;
        std::atomic<int> peak = 0;
        std::atomic<int> calls = 0;
        plumewise::testing::RecordedVoice messages;
        const EvalRunner runner({}, messages, [&](auto&&...) {
            const int now = ++running;
            int seen = peak.load();
            // Raises the peak to now unless another thread has already stored a higher value. A
            // failed exchange reloads seen, so the loop compares again with the current peak.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            const int call = ++calls;
            // Hold the slot until every permitted trial has started, so overlap is certain.
            while (peak.load() < static_cast<int>(std::max(parallelism, 1U)) && calls.load() < 4) {
                // With four permits the early trials wait here until the peak reaches 4. With zero
                // or one permit the peak is 1 at once and nobody waits. The condition on calls
                // ends the wait once the fourth call has begun, so a runner that allows less
                // overlap fails the peak check instead of hanging.
                std::this_thread::yield();
            }
            // Must come before the throw, or the lost trial would stay counted as running and
            // raise the peak seen by later ones.
            --running;
            // One of the four calls throws. The trial still has to appear in the result with its
            // own number, and it accounts for the single error expected below.
            if (call == 2) throw std::logic_error("trial task lost");
            return completed({terminal(events::TerminalOutcome::Success)});
        });
        const testing::ScratchDir project;
        const auto result = runner.run_case({.id = "c1"}, {.agent_key = "claude", .workspace_root = project.path(),
                                                          .pass_threshold = 0.5}, {}, 4, parallelism);
        // Equality checks both sides: no more trials ran at once than permitted, and the permits
        // were really used.
        EXPECT_EQ(peak.load(), static_cast<int>(std::max(parallelism, 1U)));
        ASSERT_EQ(result.trials.size(), 4U);
        std::vector<std::uint32_t> ids;
        for (const auto& trial : result.trials) ids.push_back(trial.trial_id);
        // Sorted because the check is about which numbers were given out, not the order in which
        // the trials are listed.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3, 4}));
        EXPECT_EQ(result.error_count, 1U);
    }
}

TEST(RunCase, ParallelIsolatedTrialsNeverCopyTheOutputFolderInsideTheProject) {
    const testing::ScratchDir project;
    project.write("SKILL.md", "# deploy\n");
    project.write("refs/a.md", "reference\n");
    // Stands for results of an earlier run, kept inside the very project that is copied for each
    // trial.
    project.write("evals/out/run-1/result.json", "{}");
    std::atomic<int> copies_with_output = 0;
    std::atomic<int> runs = 0;
    plumewise::testing::RecordedVoice messages;
    const EvalRunner runner({}, messages, [&](const sdk::runner::AgentRunOptions& options, auto&&...) {
        ++runs;
        const auto skill = options.isolation->skill_path;
        // A good copy has the nested reference file and lacks the output folder. Testing both
        // keeps an empty copy from counting as correct.
        if (!std::filesystem::exists(skill / "refs/a.md") || std::filesystem::exists(skill / "evals/out")) {
            ++copies_with_output;
        }
        // A trial writing its results while the others copy the project.
        std::ofstream(project.path() / "evals/out" / ("trial-" + std::to_string(runs.load()))) << "x";
        return completed({terminal(events::TerminalOutcome::Success)});
    });
    // The excluded path is spelled with a detour through "..", so it has to be matched as a
    // location and not as plain text against evals/out.
    TrialSettings settings{.agent_key = "claude",
                           .workspace_root = project.path(),
                           .skill_under_test = isolation::SkillUnderTest{"deploy", isolation::SkillFolder{project.path()}},
                           .left_out = {project.path() / "evals/../evals/out"}};
    const auto result = runner.run_case({.id = "c1"}, settings, {}, 4, 4);
    // Confirms that the callback ran four times. Without it, zero bad copies could also mean that
    // nothing was looked at.
    EXPECT_EQ(runs.load(), 4);
    EXPECT_EQ(copies_with_output.load(), 0);
    EXPECT_EQ(result.error_count, 0U);
}

}  // namespace
}  // namespace plumewise::agents::evals::runner
