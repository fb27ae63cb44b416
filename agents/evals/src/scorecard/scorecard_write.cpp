/*
 * Writes a Scorecard as JSON, either as indented text or as a value tree. Both forms start from
 * document_json, which assembles the tree from one small function per record type. It uses
 * ordered_json, so the order of the statements and initializers here is the order of the keys in
 * the text. Missing values follow two conventions: some members are written as null, others leave
 * their key out, and the reader in scorecard_read.cpp depends on which is which.
 */
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/scorecard/scorecard_document.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::agents::evals::scorecard {

namespace {

using Ordered = nlohmann::ordered_json;

// A number that is not finite is written as null, in the text and in the value tree alike.
Ordered number(double value) { return std::isfinite(value) ? Ordered(value) : Ordered(nullptr); }

// No value and a value that is not finite both end as null, so the two cannot be told apart once
// written.
Ordered number_or_null(const std::optional<double>& value) { return value ? number(*value) : Ordered(nullptr); }

template <class T>
Ordered or_null(const std::optional<T>& value) {
    // Meant for types other than floating point. A NaN put through here would be dumped as null
    // but stay NaN in the value tree, which is why optional doubles go through number_or_null.
    return value ? Ordered(*value) : Ordered(nullptr);
}

// JSON strings have to be UTF-8, and dump() throws on one that is not, so paths are converted here
// rather than passed in their native form.
Ordered path_text(const std::filesystem::path& path) { return foundation::text::path_to_utf8(path); }

template <class Record, class Write>
Ordered list(const std::vector<Record>& records, Write write) {
    // Starts as an explicit array so that no records give []. A default-built value would be
    // written as null instead.
    Ordered out = Ordered::array();
    for (const Record& record : records) out.push_back(write(record));
    return out;
}

Ordered target_json(const TargetEntry& target) {
    return {{"agent", target.agent}, {"model", or_null(target.model)}, {"runs", target.runs}};
}

Ordered skill_json(const SkillIdentity& skill) {
    // Both branches are spelled as Ordered because the conditional operator needs a common type,
    // and a bare nullptr would not give one.
    return {{"path", skill.path ? path_text(*skill.path) : Ordered(nullptr)},
            {"git_sha", or_null(skill.git_sha)},
            {"dirty", or_null(skill.dirty)}};
}

Ordered run_json(const RunEntry& run) {
    return {{"run_dir", path_text(run.run_dir)},
            {"started_at", or_null(run.started_at)},
            {"agent", run.agent},
            {"model", or_null(run.model)}};
}

Ordered judge_json(const JudgeEntry& judge) {
    return {{"name", judge.name}, {"judge_hash", judge.judge_hash}, {"identity", judge::identity_to_json(judge.identity)}};
}

// The three value members are left out when empty, so the keys present show what kind of value the
// metric has. A rate that is present but not finite keeps its key and gets null.
Ordered metric_json(const MetricReport& report) {
    Ordered out = {{"name", report.name}};
    if (report.rate) out["rate"] = number(*report.rate);
    if (report.p95_tool_calls) out["p95_tool_calls"] = *report.p95_tool_calls;
    if (report.score) out["score"] = number(*report.score);
    out["passed"] = report.passed;
    out["observed"] = report.observed;
    out["cases"] = report.cases;
    out["threshold"] = report.threshold;
    out["verdict"] = report.verdict;
    // Only true is written. read_metric takes a missing key as false, so leaving it out loses
    // nothing.
    if (report.mixed_judges) out["mixed_judges"] = true;
    if (report.mixed_targets) out["mixed_targets"] = true;
    return out;
}

Ordered totals_json(const ScorecardTotals& totals) {
    Ordered out = {{"runs", totals.runs},
                   {"cases", totals.cases},
                   {"trials", totals.trials},
                   {"scored_trials", totals.scored_trials},
                   {"error_trials", totals.error_trials},
                   {"not_observable_checks", totals.not_observable_checks}};
    // Placed between the initializer and the next assignment to keep cost_usd ahead of
    // trials_without_cost in the text. Without a cost the key is left out, not set to null.
    if (totals.cost_usd) out["cost_usd"] = number(*totals.cost_usd);
    out["trials_without_cost"] = totals.trials_without_cost;
    out["unmeasured_cases"] = totals.unmeasured_cases;
    out["judge_errors"] = totals.judge_errors;
    out["judge_excluded_trials"] = totals.judge_excluded_trials;
    out["judge_tokens"] = {{"input", totals.judge_tokens.input},
                           {"output", totals.judge_tokens.output},
                           {"total", totals.judge_tokens.total}};
    return out;
}

// A check always has all six keys, with null for an absent not_observable or score. This differs
// from metric_json, where an absent value has no key.
Ordered check_json(const CheckRow& check) {
    return {{"trial_id", check.trial_id},        {"name", check.name},
            {"passed", check.passed},            {"observed", check.observed},
            {"not_observable", or_null(check.not_observable)}, {"score", number_or_null(check.score)}};
}

// The answer is written as the JSON value it holds, so a number stays a number and a string stays
// a string, as read_criterion expects.
Ordered criterion_json(const CriterionRow& criterion) {
    return {{"name", criterion.name},
            {"score", number(criterion.score)},
            {"answer", Ordered(criterion.answer.get())},
            {"reasoning", or_null(criterion.reasoning)}};
}

// overall and error are null when absent, and criteria is an array even when the judgment has no
// criterion rows.
Ordered judgment_json(const JudgmentRow& judgment) {
    return {{"trial_id", judgment.trial_id},
            {"judge", judgment.judge},
            {"judge_hash", judgment.judge_hash},
            {"overall", number_or_null(judgment.overall)},
            {"criteria", list(judgment.criteria, criterion_json)},
            {"error", or_null(judgment.error)},
            {"judged_at", judgment.judged_at}};
}

Ordered case_json(const CaseRow& row) {
    return {{"case_id", row.case_id},
            {"run_dir", path_text(row.run_dir)},
            {"status", row.status},
            {"trials", row.trials},
            {"scored_trials", row.scored_trials},
            {"error_count", row.error_count},
            {"judge_excluded_count", row.judge_excluded_count},
            {"checks", list(row.checks, check_json)},
            {"judgments", list(row.judgments, judgment_json)}};
}

Ordered document_json(const Scorecard& card) {
    Ordered out = {{"schema", card.schema},
                   {"generated_at", card.generated_at},
                   {"targets", list(card.targets, target_json)}};
    // The top-level agent and model appear only when they have a value; targets above carries the
    // agent and model of each target in any case.
    if (card.agent) out["agent"] = *card.agent;
    if (card.model) out["model"] = *card.model;
    out["skill"] = skill_json(card.skill);
    // A benchmark without a hash is written with null. Such a card loads again, but
    // read_scorecard_view refuses it.
    out["benchmark"] = {{"path", path_text(card.benchmark.path)}, {"sha256", or_null(card.benchmark.sha256)}};
    out["runs"] = list(card.runs, run_json);
    out["plumewise_version"] = card.plumewise_version;
    out["tarnex_evals_version"] = card.tarnex_evals_version;
    out["judges"] = list(card.judges, judge_json);
    out["metrics"] = list(card.metrics, metric_json);
    out["totals"] = totals_json(card.totals);
    out["unclaimed_checks"] = card.unclaimed_checks;
    out["cases"] = list(card.cases, case_json);
    return out;
}

}  // namespace

// Indents by two spaces and adds no line break at the end. dump() throws if a string in the card
// is not valid UTF-8.
std::string scorecard_text(const Scorecard& card) { return document_json(card).dump(2); }

// One writer serves both forms: the sorted tree is the ordered one with its members re-sorted.
nlohmann::json scorecard_value(const Scorecard& card) { return nlohmann::json(document_json(card)); }

// Drops the fraction by rounding down, so 12:00:05.900 is stamped 12:00:05 and the stamp is never
// later than the time given.
std::string scorecard_generated_at(core::time::UtcTime time) {
    return core::time::format_rfc3339(std::chrono::floor<std::chrono::seconds>(time));
}

}  // namespace plumewise::agents::evals::scorecard
