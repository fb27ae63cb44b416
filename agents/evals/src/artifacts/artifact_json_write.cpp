/*
 * Builds the JSON of trial results, per-case aggregates and run summaries as ordered objects,
 * whose keys come out in the order they are first assigned. The three public functions use the
 * private overloads for nested records, and a summary reaches its trials through its cases. An
 * absent value becomes either null, through `or_null` and `path_or_null`, or no key at all,
 * through `put_if` or a plain `if`; moving a field from one form to the other changes what the
 * readers in artifact_json_read.cpp meet.
 */
#include "artifacts/artifact_json.hpp"

#include "artifacts/artifact_names.hpp"
#include "plumewise/agents/evals/trace/outcome_names.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::agents::evals::artifacts {

namespace {

using Ordered = nlohmann::ordered_json;

// Absent values are null; the library writes doubles that are not finite as null too.
template <class T>
Ordered or_null(const std::optional<T>& value) {
    // Presence is tested, not the value: a stored 0 or false is written as 0 or false, and only an
    // empty optional gives null here.
    return value ? Ordered(*value) : Ordered(nullptr);
}

// A path that is not UTF-8 makes the conversion throw, and nothing here catches it, so the whole
// record fails rather than losing one field.
Ordered path_or_null(const std::optional<std::filesystem::path>& path) {
    return path ? Ordered(foundation::text::path_to_utf8(*path)) : Ordered(nullptr);
}

// Leaves the key out when there is no value, where `or_null` would write null. A score of 0.0 is a
// value and is written.
template <class T>
void put_if(Ordered& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = *value;
}

Ordered to_json(const CheckResult& check) {
    Ordered out = Ordered::object();
    out["check_name"] = check.check_name;
    out["passed"] = check.passed;
    out["required"] = check.required;
    out["message"] = or_null(check.message);
    // The outer braces hold one pair whose first item is a string, which the library turns into an
    // object, {"reason": "..."}, and not into an array.
    out["not_observable"] = check.not_observable ? Ordered{{"reason", check.not_observable->reason}} : Ordered(nullptr);
    put_if(out, "score", check.score);
    return out;
}

Ordered to_json(const TerminalRecord& terminal) {
    Ordered out = Ordered::object();
    out["outcome"] = std::string(trace::terminal_outcome_names().name(terminal.outcome));
    out["reason"] = or_null(terminal.reason);
    out["message"] = or_null(terminal.message);
    return out;
}

Ordered to_json(const TokenBreakdown& tokens) {
    Ordered out = Ordered::object();
    out["total_tokens"] = or_null(tokens.total_tokens);
    out["cache_read_tokens"] = or_null(tokens.cache_read_tokens);
    out["cache_creation_tokens"] = or_null(tokens.cache_creation_tokens);
    out["reasoning_tokens"] = or_null(tokens.reasoning_tokens);
    return out;
}

// The judges and their `criteria` both follow the maps' key order, so the same scores give the
// same text whatever order they were added in.
Ordered to_json(const std::map<std::string, JudgeCaseScores>& scores) {
    Ordered out = Ordered::object();
    for (const auto& [judge, score] : scores) {
        Ordered entry = Ordered::object();
        entry["overall"] = score.overall;
        entry["judged_trials"] = score.judged_trials;
        entry["criteria"] = Ordered(score.criteria);
        out[judge] = std::move(entry);
    }
    return out;
}

// This declaration has to stand before `list_json`. The template finds functions of the unnamed
// namespace only if they are declared above it, since argument-dependent lookup does not search
// there; the TrialResult overload is found by that lookup because it is in the enclosing
// namespace.
Ordered to_json(const CaseSummary& c);

template <class Record>
Ordered list_json(const std::vector<Record>& records) {
    // Starts as an array so that no records give [] and not null.
    Ordered out = Ordered::array();
    for (const Record& record : records) out.push_back(to_json(record));
    return out;
}

Ordered to_json(const CaseSummary& c) {
    Ordered out = Ordered::object();
    out["id"] = c.id;
    out["status"] = std::string(status_names().name(c.status));
    out["command_count"] = or_null(c.command_count);
    out["input_tokens"] = or_null(c.input_tokens);
    out["output_tokens"] = or_null(c.output_tokens);
    out["pass_count"] = or_null(c.pass_count);
    out["total_trials"] = or_null(c.total_trials);
    out["pass_rate"] = or_null(c.pass_rate);
    out["error_count"] = or_null(c.error_count);
    out["scored_trials"] = or_null(c.scored_trials);
    out["should_trigger"] = or_null(c.should_trigger);
    put_if(out, "judge_excluded_count", c.judge_excluded_count);
    if (!c.scores.empty()) out["scores"] = to_json(c.scores);
    out["trials"] = list_json(c.trials);
    return out;
}

Ordered to_json(const IsolationReport& isolation) {
    Ordered out = Ordered::object();
    out["requested"] = isolation.requested;
    out["project_scope"] = std::string(isolation_names().name(isolation.project_scope));
    out["user_scope"] = std::string(isolation_names().name(isolation.user_scope));
    out["mechanism"] = or_null(isolation.mechanism);
    out["agent_version"] = or_null(isolation.agent_version);
    out["ambient_skills"] = isolation.ambient_skills;
    out["workspace_root"] = path_or_null(isolation.workspace_root);
    out["degrade_reason"] = or_null(isolation.degrade_reason);
    return out;
}

}  // namespace

Ordered to_json(const TrialResult& r) {
    Ordered out = Ordered::object();
    out["trial_id"] = r.trial_id;
    out["status"] = std::string(status_names().name(r.status));
    out["command_count"] = or_null(r.command_count);
    out["input_tokens"] = or_null(r.input_tokens);
    out["output_tokens"] = or_null(r.output_tokens);
    out["check_results"] = list_json(r.check_results);
    out["error_message"] = or_null(r.error_message);
    out["exit_code"] = or_null(r.exit_code);
    out["terminal"] = r.terminal ? to_json(*r.terminal) : Ordered(nullptr);
    out["cost_usd"] = or_null(r.cost_usd);
    out["tokens"] = to_json(r.tokens);
    out["skill_path"] = path_or_null(r.skill_path);
    if (r.work_dir) out["work_dir"] = path_or_null(r.work_dir);
    if (r.retained_workspace) out["retained_workspace"] = path_or_null(r.retained_workspace);
    if (r.judge_excluded) out["judge_excluded"] = true;
    return out;
}

// Differs from a case in the summary: the status key is `aggregated_status`, and the counts are
// written directly, so no passes in three trials gives `pass_count` 0 and `total_trials` 3.
// artifact_json.hpp declares no reader for this form.
Ordered to_json(const CaseTrialsResult& a) {
    Ordered out = Ordered::object();
    out["id"] = a.id;
    out["trials"] = list_json(a.trials);
    out["aggregated_status"] = std::string(status_names().name(a.aggregated_status));
    out["pass_count"] = a.pass_count;
    out["total_trials"] = a.total_trials;
    out["pass_rate"] = a.pass_rate;
    out["error_count"] = a.error_count;
    out["scored_trials"] = a.scored_trials;
    out["judge_excluded_count"] = a.judge_excluded_count;
    if (!a.scores.empty()) out["scores"] = to_json(a.scores);
    return out;
}

Ordered to_json(const SummaryResult& s) {
    Ordered out = Ordered::object();
    out["suite_pass"] = s.suite_pass;
    out["suite_pass_rate"] = or_null(s.suite_pass_rate);
    out["agent"] = s.agent;
    out["model"] = or_null(s.model);
    out["total_cases"] = s.total_cases;
    out["passed"] = s.passed;
    out["failed"] = s.failed;
    out["trials_per_case"] = or_null(s.trials_per_case);
    out["parallel"] = or_null(s.parallel);
    out["pass_threshold"] = or_null(s.pass_threshold);
    out["run_dir"] = foundation::text::path_to_utf8(s.run_dir);
    out["checks_path"] = path_or_null(s.checks_path);
    out["skill_project_root"] = foundation::text::path_to_utf8(s.skill_project_root);
    // A run without an isolation report still has the key, as null, unlike the judge and git
    // fields below.
    out["isolation"] = s.isolation ? to_json(*s.isolation) : Ordered(nullptr);
    put_if(out, "judge_errors", s.judge_errors);
    put_if(out, "judge_skipped_trials", s.judge_skipped_trials);
    if (s.judge_tokens) {
        // The three pairs form one object by the same brace rule as `reason` above, and go out
        // together because the reader requires all of them.
        out["judge_tokens"] = {{"input", s.judge_tokens->input}, {"output", s.judge_tokens->output},
                               {"total", s.judge_tokens->total}};
    }
    put_if(out, "judge_cost_usd", s.judge_cost_usd);
    put_if(out, "skill_git_sha", s.skill_git_sha);
    put_if(out, "skill_dirty", s.skill_dirty);
    out["cases"] = list_json(s.cases);
    return out;
}

}  // namespace plumewise::agents::evals::artifacts
