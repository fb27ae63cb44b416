#pragma once

// The records of a run directory: result.json per trial, aggregated.json per case and
// summary.json per agent. Fields are in the order the files write them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/trace/trace_event.hpp"

namespace plumewise::agents::evals::artifacts {

enum class TrialStatus { Passed, Failed, Error, Skipped };

/// "passed", "failed", "error" or "skipped", as the files and reports write a status.
std::string_view status_word(TrialStatus status);

/// "success" or "error", shared with the trace.
using TerminalOutcome = trace::TerminalOutcome;

enum class IsolationLevel { Isolated, Inherited, Unsupported };

struct NotObservable {
    std::string reason;
    bool operator==(const NotObservable&) const = default;
};

struct CheckResult {
    std::string check_name;
    bool passed = false;
    bool required = true;
    std::optional<std::string> message;
    std::optional<NotObservable> not_observable;
    /// Only on the results a judge adds.
    std::optional<double> score;
    bool operator==(const CheckResult&) const = default;
};

/// The agent's final terminal event as a trial keeps it.
struct TerminalRecord {
    TerminalOutcome outcome = TerminalOutcome::Success;
    std::optional<std::string> reason;
    std::optional<std::string> message;
    bool operator==(const TerminalRecord&) const = default;
};

struct TokenBreakdown {
    std::optional<std::uint64_t> total_tokens;
    std::optional<std::uint64_t> cache_read_tokens;
    std::optional<std::uint64_t> cache_creation_tokens;
    std::optional<std::uint64_t> reasoning_tokens;
    bool operator==(const TokenBreakdown&) const = default;
};

/// The whole of result.json.
struct TrialResult {
    std::uint32_t trial_id = 0;
    TrialStatus status = TrialStatus::Error;
    std::optional<std::uint64_t> command_count;
    std::optional<std::uint64_t> input_tokens;
    std::optional<std::uint64_t> output_tokens;
    std::vector<CheckResult> check_results;
    std::optional<std::string> error_message;
    std::optional<std::int32_t> exit_code;
    std::optional<TerminalRecord> terminal;
    std::optional<double> cost_usd;
    TokenBreakdown tokens;
    /// The skill folder as the trial saw it.
    std::optional<std::filesystem::path> skill_path;
    /// The folder the agent worked in, as the trial saw it; written only when known.
    std::optional<std::filesystem::path> work_dir;
    /// Where a failed isolated trial's workspace was kept; written only when it was.
    std::optional<std::filesystem::path> retained_workspace;
    /// Left out of scoring; written only when true.
    bool judge_excluded = false;
    bool operator==(const TrialResult&) const = default;
};

struct JudgeCaseScores {
    double overall = 0;
    std::uint32_t judged_trials = 0;
    std::map<std::string, double> criteria;
    bool operator==(const JudgeCaseScores&) const = default;
};

/// The whole of aggregated.json.
struct CaseTrialsResult {
    std::string id;
    std::vector<TrialResult> trials;
    TrialStatus aggregated_status = TrialStatus::Error;
    std::uint32_t pass_count = 0;
    std::uint32_t total_trials = 1;
    double pass_rate = 0;
    std::uint32_t error_count = 0;
    std::uint32_t scored_trials = 0;
    std::uint32_t judge_excluded_count = 0;
    /// By judge name; written only when not empty.
    std::map<std::string, JudgeCaseScores> scores;
    bool operator==(const CaseTrialsResult&) const = default;
};

/// One element of summary.json's `cases`.
struct CaseSummary {
    std::string id;
    TrialStatus status = TrialStatus::Error;
    std::optional<std::uint64_t> command_count;
    std::optional<std::uint64_t> input_tokens;
    std::optional<std::uint64_t> output_tokens;
    std::optional<std::uint32_t> pass_count;
    std::optional<std::uint32_t> total_trials;
    std::optional<double> pass_rate;
    std::optional<std::uint32_t> error_count;
    std::optional<std::uint32_t> scored_trials;
    std::optional<bool> should_trigger;
    std::optional<std::uint32_t> judge_excluded_count;
    std::map<std::string, JudgeCaseScores> scores;
    std::vector<TrialResult> trials;
    bool operator==(const CaseSummary&) const = default;
};

struct IsolationReport {
    bool requested = false;
    IsolationLevel project_scope = IsolationLevel::Unsupported;
    IsolationLevel user_scope = IsolationLevel::Unsupported;
    std::optional<std::string> mechanism;
    std::optional<std::string> agent_version;
    std::vector<std::string> ambient_skills;
    std::optional<std::filesystem::path> workspace_root;
    std::optional<std::string> degrade_reason;
    bool operator==(const IsolationReport&) const = default;
};

struct JudgeTokenTotals {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t total = 0;
    bool operator==(const JudgeTokenTotals&) const = default;
};

/// The whole of summary.json.
struct SummaryResult {
    bool suite_pass = false;
    std::optional<double> suite_pass_rate;
    std::string agent;
    std::optional<std::string> model;
    std::uint64_t total_cases = 0;
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
    std::optional<std::uint32_t> trials_per_case;
    std::optional<std::uint32_t> parallel;
    std::optional<double> pass_threshold;
    std::filesystem::path run_dir;
    std::optional<std::filesystem::path> checks_path;
    std::filesystem::path skill_project_root;
    std::optional<IsolationReport> isolation;
    std::optional<std::uint32_t> judge_errors;
    std::optional<std::uint32_t> judge_skipped_trials;
    std::optional<JudgeTokenTotals> judge_tokens;
    std::optional<double> judge_cost_usd;
    std::optional<std::string> skill_git_sha;
    std::optional<bool> skill_dirty;
    std::vector<CaseSummary> cases;
    bool operator==(const SummaryResult&) const = default;
};

}  // namespace plumewise::agents::evals::artifacts
