/*
 * Turns the JSON text of a scorecard back into a Scorecard. read_scorecard passes the text and
 * read_document to the shared JSON layer, and read_document in turn names the reader for each
 * nested object, with list_of turning a reader of one element into a reader of an array. The
 * readers share one order of work: build a default struct, tie a RecordReader to the JSON value,
 * declare the members, call read(), return the struct. The keys and the choice between required,
 * optional and defaulted have to stay in step with what document_json writes.
 */
#include "plumewise/agents/evals/scorecard/scorecard_document.hpp"
#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::evals::scorecard {

namespace {

namespace json_input = foundation::json;
using json_input::as_boolean;
using json_input::as_count;
using json_input::list_of;
using json_input::RecordReader;
using Json = nlohmann::json;

// Paths are stored as JSON strings, so the value is taken as a string first. Members of path type
// pass this function as the third argument.
std::filesystem::path as_path(const Json& value) { return std::filesystem::path(json_input::as_string(value)); }

TargetEntry read_target(const Json& value) {
    TargetEntry target;
    RecordReader record(value, "struct TargetEntry");
    record.required("agent", target.agent);
    // target_json writes null here when the target names no model, so the member cannot be
    // required.
    record.optional("model", target.model);
    record.required("runs", target.runs);
    record.read();
    return target;
}

SkillIdentity read_skill(const Json& value) {
    SkillIdentity skill;
    RecordReader record(value, "struct SkillIdentity");
    // All three members are optional, so a skill that was never tied to a path or a commit still
    // loads; skill_text then prints "unrecorded" for the missing commit.
    record.optional("path", skill.path, as_path);
    record.optional("git_sha", skill.git_sha);
    record.optional("dirty", skill.dirty);
    record.read();
    return skill;
}

BenchmarkIdentity read_benchmark(const Json& value) {
    BenchmarkIdentity benchmark;
    RecordReader record(value, "struct BenchmarkIdentity");
    record.required("path", benchmark.path, as_path);
    // A card without a hash still parses. The refusal comes later, in require_benchmark_hashes,
    // where the error can name the file it came from.
    record.optional("sha256", benchmark.sha256);
    record.read();
    return benchmark;
}

RunEntry read_run(const Json& value) {
    RunEntry run;
    RecordReader record(value, "struct RunEntry");
    record.required("run_dir", run.run_dir, as_path);
    record.optional("started_at", run.started_at);
    record.required("agent", run.agent);
    record.optional("model", run.model);
    record.read();
    return run;
}

JudgeEntry read_judge(const Json& value) {
    JudgeEntry judge;
    RecordReader record(value, "struct JudgeEntry");
    record.required("name", judge.name);
    record.required("judge_hash", judge.judge_hash);
    // The identity's layout belongs to the judge namespace: read_identity here is the counterpart
    // of the identity_to_json call in judge_json, and the two must change together.
    record.required("identity", judge.identity, judge::read_identity);
    record.read();
    return judge;
}

MetricReport read_metric(const Json& value) {
    MetricReport report;
    RecordReader record(value, "struct MetricReport");
    record.required("name", report.name);
    // The rate, p95_tool_calls and score members are optional because metric_json leaves out those
    // that hold no value. value_text later shows the first one present, in this same order.
    record.optional("rate", report.rate);
    record.optional("p95_tool_calls", report.p95_tool_calls);
    record.optional("score", report.score);
    record.required("passed", report.passed);
    record.required("observed", report.observed);
    record.required("cases", report.cases);
    record.required("threshold", report.threshold);
    record.required("verdict", report.verdict);
    // metric_json writes the two mixed flags only when they are true, so a missing key has to mean
    // false. Making them required would reject the writer's own output for every metric that is
    // not mixed.
    record.defaulted("mixed_judges", report.mixed_judges, as_boolean);
    record.defaulted("mixed_targets", report.mixed_targets, as_boolean);
    record.read();
    return report;
}

// Serves as the nested reader for judge_tokens in read_totals. The three numbers are read
// separately, and total is not derived from input and output here.
JudgeTokens read_judge_tokens(const Json& value) {
    JudgeTokens tokens;
    RecordReader record(value, "struct JudgeTokens");
    record.defaulted("input", tokens.input, as_count);
    record.defaulted("output", tokens.output, as_count);
    record.defaulted("total", tokens.total, as_count);
    record.read();
    return tokens;
}

// Every member defaults, so `{}` reads as zeros.
ScorecardTotals read_totals(const Json& value) {
    ScorecardTotals totals;
    RecordReader record(value, "struct ScorecardTotals");
    record.defaulted("runs", totals.runs, as_count);
    record.defaulted("cases", totals.cases, as_count);
    record.defaulted("trials", totals.trials, as_count);
    record.defaulted("scored_trials", totals.scored_trials, as_count);
    record.defaulted("error_trials", totals.error_trials, as_count);
    record.defaulted("not_observable_checks", totals.not_observable_checks, as_count);
    // Optional rather than defaulted, because having no cost differs from a cost of zero:
    // scorecard_table prints "not reported by this backend" for the first and "$0.00" for the
    // second.
    record.optional("cost_usd", totals.cost_usd);
    record.defaulted("trials_without_cost", totals.trials_without_cost, as_count);
    record.defaulted("unmeasured_cases", totals.unmeasured_cases, json_input::as_strings);
    record.defaulted("judge_errors", totals.judge_errors, as_count);
    record.defaulted("judge_excluded_trials", totals.judge_excluded_trials, as_count);
    // The member is defaulted as a whole and so are the members inside it, so totals with no
    // judge_tokens and totals with a partial one both load.
    record.defaulted("judge_tokens", totals.judge_tokens, read_judge_tokens);
    record.read();
    return totals;
}

// passed and observed are required, while not_observable and score may be empty; check_json writes
// null for an empty one, so its key is still there.
CheckRow read_check(const Json& value) {
    CheckRow check;
    RecordReader record(value, "struct CheckRow");
    record.required("trial_id", check.trial_id);
    record.required("name", check.name);
    record.required("passed", check.passed);
    record.required("observed", check.observed);
    record.optional("not_observable", check.not_observable);
    record.optional("score", check.score);
    record.read();
    return check;
}

CriterionRow read_criterion(const Json& value) {
    CriterionRow criterion;
    RecordReader record(value, "struct CriterionRow");
    record.required("name", criterion.name);
    record.required("score", criterion.score);
    // The answer is kept as the JSON value it is, because its type is not fixed by this format.
    // The lambda hands it through unchanged where other members convert.
    record.optional("answer", criterion.answer, [](const Json& answer) { return answer; });
    record.optional("reasoning", criterion.reasoning);
    record.read();
    return criterion;
}

// overall and error are both optional, so a judgment without a score and one without an error can
// each be represented. criteria must be present, which holds for the writer's output because
// list() gives an array even for no rows.
JudgmentRow read_judgment_row(const Json& value) {
    JudgmentRow judgment;
    RecordReader record(value, "struct JudgmentRow");
    record.required("trial_id", judgment.trial_id);
    record.required("judge", judgment.judge);
    record.required("judge_hash", judgment.judge_hash);
    record.optional("overall", judgment.overall);
    record.required("criteria", judgment.criteria, list_of(read_criterion));
    record.optional("error", judgment.error);
    record.required("judged_at", judgment.judged_at);
    record.read();
    return judgment;
}

CaseRow read_case(const Json& value) {
    CaseRow row;
    RecordReader record(value, "struct CaseRow");
    record.required("case_id", row.case_id);
    record.required("run_dir", row.run_dir, as_path);
    record.required("status", row.status);
    // The four counts are taken as written; they are not recomputed here from the checks and
    // judgments that follow, so a changed count in the file reaches the Scorecard as it stands.
    record.required("trials", row.trials);
    record.required("scored_trials", row.scored_trials);
    record.required("error_count", row.error_count);
    record.required("judge_excluded_count", row.judge_excluded_count);
    record.required("checks", row.checks, list_of(read_check));
    record.required("judgments", row.judgments, list_of(read_judgment_row));
    record.read();
    return row;
}

Scorecard read_document(const Json& value) {
    Scorecard card;
    RecordReader record(value, "struct Scorecard");
    record.required("schema", card.schema);
    record.required("generated_at", card.generated_at);
    record.required("targets", card.targets, list_of(read_target));
    // document_json omits the agent and model keys when they have no value, unlike the null it
    // writes for a target's model. The per-target values in targets are the ones that are always
    // written.
    record.optional("agent", card.agent);
    record.optional("model", card.model);
    record.required("skill", card.skill, read_skill);
    record.required("benchmark", card.benchmark, read_benchmark);
    record.required("runs", card.runs, list_of(read_run));
    record.required("plumewise_version", card.plumewise_version);
    record.required("tarnex_evals_version", card.tarnex_evals_version);
    record.required("judges", card.judges, list_of(read_judge));
    record.required("metrics", card.metrics, list_of(read_metric));
    record.required("totals", card.totals, read_totals);
    record.required("unclaimed_checks", card.unclaimed_checks);
    record.required("cases", card.cases, list_of(read_case));
    // The declarations hold references to members of card, so read() has to run after the last of
    // them and before card is returned. A new member is declared above this call.
    record.read();
    return card;
}

}  // namespace

// Parse failures leave here as exceptions; read_card catches JsonReadError and adds the path of
// the file, which is not known at this level.
Scorecard read_scorecard(std::string_view text) { return json_input::read_record_text(text, read_document); }

}  // namespace plumewise::agents::evals::scorecard
