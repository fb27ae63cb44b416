/*
 * Turns parsed JSON back into trial results and run summaries. Each reader makes an empty record,
 * tells a RecordReader which key fills which member and whether it must be there, and calls
 * `read()` last, once the list is complete. The two public readers sit on top, and a summary
 * reaches its trials through its cases. Keys and their presence have to stay in step with
 * artifact_json_write.cpp, which writes some absent values as null and leaves others out.
 */
#include "artifacts/artifact_json.hpp"

#include "artifacts/artifact_names.hpp"
#include "plumewise/agents/evals/trace/outcome_names.hpp"

namespace plumewise::agents::evals::artifacts {

namespace json_input = foundation::json;

namespace {

using Json = nlohmann::json;
using json_input::RecordReader;

// The name tables are asked for on each call, not while these constants are set up, so the tables
// need not exist before the lambdas do.
const auto kStatus = [](const Json& value) { return status_names().read(value); };
const auto kLevel = [](const Json& value) { return isolation_names().read(value); };
const auto kPath = [](const Json& value) { return std::filesystem::path(json_input::as_string(value)); };

NotObservable read_not_observable(const Json& value) {
    NotObservable result;
    RecordReader record(value, "struct NotObservable");
    record.required("reason", result.reason);
    record.read();
    return result;
}

CheckResult read_check_result(const Json& value) {
    CheckResult check;
    RecordReader record(value, "struct CheckResult");
    record.required("check_name", check.check_name);
    record.required("passed", check.passed);
    record.defaulted("required", check.required, json_input::as_boolean);
    record.optional("message", check.message);
    record.optional("not_observable", check.not_observable, read_not_observable);
    // The writer leaves this key out when there is no score, whereas it writes `message` and
    // `not_observable` as null; an optional field has to cover both forms.
    record.optional("score", check.score);
    record.read();
    return check;
}

TerminalRecord read_terminal(const Json& value) {
    TerminalRecord terminal;
    RecordReader record(value, "struct TerminalRecord");
    record.required("outcome", terminal.outcome,
                    [](const Json& word) { return trace::terminal_outcome_names().read(word); });
    record.optional("reason", terminal.reason);
    record.optional("message", terminal.message);
    record.read();
    return terminal;
}

TokenBreakdown read_tokens(const Json& value) {
    TokenBreakdown tokens;
    RecordReader record(value, "struct TokenBreakdown");
    record.optional("total_tokens", tokens.total_tokens);
    record.optional("cache_read_tokens", tokens.cache_read_tokens);
    record.optional("cache_creation_tokens", tokens.cache_creation_tokens);
    record.optional("reasoning_tokens", tokens.reasoning_tokens);
    record.read();
    return tokens;
}

JudgeCaseScores read_case_scores(const Json& value) {
    JudgeCaseScores scores;
    RecordReader record(value, "struct JudgeCaseScores");
    record.required("overall", scores.overall);
    record.required("judged_trials", scores.judged_trials);
    record.required("criteria", scores.criteria, [](const Json& criteria) {
        // Without this test `items()` would take other JSON too: an array such as [0.5] would give
        // a criterion named "0", and null would pass as no criteria at all.
        if (!criteria.is_object()) json_input::fail_invalid_type(criteria, "a map");
        std::map<std::string, double> read;
        for (const auto& [name, score] : criteria.items()) read.emplace(name, json_input::as_double(score));
        return read;
    });
    record.read();
    return scores;
}

std::map<std::string, JudgeCaseScores> read_scores(const Json& value) {
    if (!value.is_object()) json_input::fail_invalid_type(value, "a map");
    std::map<std::string, JudgeCaseScores> scores;
    for (const auto& [judge, entry] : value.items()) scores.emplace(judge, read_case_scores(entry));
    return scores;
}

// Only `id` and `status` are required. The id is taken as text: whether it is a plain folder name
// is not decided in this reader.
CaseSummary read_case_summary(const Json& value) {
    CaseSummary c;
    RecordReader record(value, "struct CaseSummary");
    record.required("id", c.id);
    record.required("status", c.status, kStatus);
    record.optional("command_count", c.command_count);
    record.optional("input_tokens", c.input_tokens);
    record.optional("output_tokens", c.output_tokens);
    record.optional("pass_count", c.pass_count);
    record.optional("total_trials", c.total_trials);
    record.optional("pass_rate", c.pass_rate);
    record.optional("error_count", c.error_count);
    record.optional("scored_trials", c.scored_trials);
    record.optional("should_trigger", c.should_trigger);
    // The writer drops this key when there is no count, and `scores` when it is empty, so their
    // absence must be accepted; the counts above arrive as null instead.
    record.defaulted("judge_excluded_count", c.judge_excluded_count, json_input::as_integer<std::uint32_t>);
    record.defaulted("scores", c.scores, read_scores);
    // Each trial passes through the same reader as a trial result on its own, so a change to the
    // fields there also changes what a summary accepts.
    record.defaulted("trials", c.trials, json_input::list_of(read_trial_result));
    record.read();
    return c;
}

IsolationReport read_isolation(const Json& value) {
    IsolationReport isolation;
    RecordReader record(value, "struct IsolationReport");
    record.required("requested", isolation.requested);
    record.required("project_scope", isolation.project_scope, kLevel);
    record.required("user_scope", isolation.user_scope, kLevel);
    record.optional("mechanism", isolation.mechanism);
    record.optional("agent_version", isolation.agent_version);
    record.defaulted("ambient_skills", isolation.ambient_skills, json_input::as_strings);
    record.optional("workspace_root", isolation.workspace_root, kPath);
    record.optional("degrade_reason", isolation.degrade_reason);
    record.read();
    return isolation;
}

// The writer puts these three numbers out together or leaves the whole object out, so all are
// required once it is there. `total` is kept as stored, not worked out from the other two.
JudgeTokenTotals read_judge_tokens(const Json& value) {
    JudgeTokenTotals totals;
    RecordReader record(value, "struct JudgeTokenTotals");
    record.required("input", totals.input);
    record.required("output", totals.output);
    record.required("total", totals.total);
    record.read();
    return totals;
}

}  // namespace

TrialResult read_trial_result(const Json& value) {
    TrialResult r;
    RecordReader record(value, "struct TrialResult");
    record.required("trial_id", r.trial_id);
    record.required("status", r.status, kStatus);
    record.optional("command_count", r.command_count);
    record.optional("input_tokens", r.input_tokens);
    record.optional("output_tokens", r.output_tokens);
    record.defaulted("check_results", r.check_results, json_input::list_of(read_check_result));
    record.optional("error_message", r.error_message);
    record.optional("exit_code", r.exit_code);
    record.optional("terminal", r.terminal, read_terminal);
    record.optional("cost_usd", r.cost_usd);
    record.defaulted("tokens", r.tokens, read_tokens);
    // An absent `skill_path` is written as null, but the next two paths are then left out by the
    // writer; all three must read as absent.
    record.optional("skill_path", r.skill_path, kPath);
    record.optional("work_dir", r.work_dir, kPath);
    record.optional("retained_workspace", r.retained_workspace, kPath);
    // Written only when true, so a missing key stands for false.
    record.defaulted("judge_excluded", r.judge_excluded, json_input::as_boolean);
    record.read();
    return r;
}

// The verdict and the counts are taken as they stand, with nothing worked out again from `cases`.
// A failure in a nested case or trial leaves by exception, so the caller gets a complete summary
// or none.
SummaryResult read_summary(const Json& value) {
    SummaryResult s;
    RecordReader record(value, "struct SummaryResult");
    record.required("suite_pass", s.suite_pass);
    record.optional("suite_pass_rate", s.suite_pass_rate);
    record.required("agent", s.agent);
    record.optional("model", s.model);
    record.required("total_cases", s.total_cases);
    record.required("passed", s.passed);
    record.required("failed", s.failed);
    record.optional("trials_per_case", s.trials_per_case);
    record.optional("parallel", s.parallel);
    record.optional("pass_threshold", s.pass_threshold);
    record.required("run_dir", s.run_dir, kPath);
    record.optional("checks_path", s.checks_path, kPath);
    record.required("skill_project_root", s.skill_project_root, kPath);
    record.optional("isolation", s.isolation, read_isolation);
    // From here to `skill_dirty` the writer leaves a key out when the summary has no value for it,
    // so a summary without these keys must still be readable.
    record.defaulted("judge_errors", s.judge_errors, json_input::as_integer<std::uint32_t>);
    record.defaulted("judge_skipped_trials", s.judge_skipped_trials, json_input::as_integer<std::uint32_t>);
    record.defaulted("judge_tokens", s.judge_tokens, read_judge_tokens);
    record.optional("judge_cost_usd", s.judge_cost_usd);
    record.defaulted("skill_git_sha", s.skill_git_sha, json_input::as_string);
    record.defaulted("skill_dirty", s.skill_dirty, json_input::as_boolean);
    // Required even when there are no cases: the writer then gives an empty list, not a missing
    // key.
    record.required("cases", s.cases, json_input::list_of(read_case_summary));
    record.read();
    return s;
}

}  // namespace plumewise::agents::evals::artifacts
