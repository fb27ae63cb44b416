/*
 * Judges the trials of an already recorded eval run and reports what came of it. judge_run reads
 * the run's summary, then prepares the judges, so that an invalid checks file, endpoint or key
 * stops it before a trial is read. JudgeRun then works in three ordered steps: select turns trials
 * into jobs or immediate outcomes, send runs the jobs under a concurrency limit, and report hands
 * over the sorted outcomes. The judgments in the run directory are folded last, because the pass
 * verdict, error count and token totals come from that fold. The readiness checks share the same
 * preparation code without judging.
 */
#include "plumewise/agents/evals/judge/judge_run.hpp"

#include <algorithm>
#include <mutex>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/checks/load_checks.hpp"
#include "plumewise/agents/evals/judge/judge_call.hpp"
#include "plumewise/agents/evals/judge/judge_keys.hpp"
#include "plumewise/agents/evals/judge/judge_resolution.hpp"
#include "plumewise/agents/evals/judge/judge_template.hpp"
#include "plumewise/agents/evals/judge/judge_view.hpp"
#include "plumewise/agents/evals/judge/judgment_folding.hpp"
#include "plumewise/agents/evals/judge/judgments_file.hpp"
#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "plumewise/agents/runtime/chat/api_key.hpp"
#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::judge {

namespace fs = std::filesystem;
using artifacts::SummaryResult;
using artifacts::TrialResult;
using artifacts::TrialStatus;

namespace {

// The two vectors run in parallel: runtimes[i] was built from resolved[i]. JudgeRun picks judges
// by index and uses that index in both, so an entry added to one must be added to the other.
struct PreparedJudges {
    std::vector<ResolvedJudge> resolved;
    std::vector<std::shared_ptr<const JudgeRuntime>> runtimes;
};

// The key `judge` is sent; JudgeRunError Preflight when it has no endpoint or no key.
runtime::chat::LlmApiKey ready_judge_key(const ResolvedJudge& judge,
                                         const foundation::platform::EnvironmentSnapshot& environment) {
    // The endpoint is looked at before the key, so a judge lacking both is reported for its
    // endpoint.
    if (!judge.base_url) throw JudgeRunError::no_endpoint(judge.name);
    try {
        return runtime::chat::resolve_llm_api_key_entry(environment, judge.api_key_env);
    } catch (const runtime::chat::VessoyError& failure) {
        // Rewrapped so that the message names the judge and callers have one error type to catch
        // for an unready judge.
        throw JudgeRunError::preflight(judge.name, failure.what());
    }
}

// A judge whose own key variable is unset is sent a fallback key, which the user did not name.
std::optional<std::string> fallback_key_notice(const ResolvedJudge& judge, const runtime::chat::LlmApiKey& key) {
    // Nothing to say when the judge names no key variable, or when the key came from the variable
    // it names.
    if (!judge.api_key_env || key.variable == *judge.api_key_env) return std::nullopt;
    return "judge '" + judge.name + "': " + *judge.api_key_env + " is not set; using " + key.variable;
}

// Says its notices through `voice` when one is given.
PreparedJudges prepare_judges(const fs::path& checks_path, const std::vector<suite::EvalCase>& cases,
                              const std::optional<std::string>& model_under_test, const JudgeRunOptions& options,
                              const JudgeRunSeams& seams, foundation::progress::RunVoice* voice) {
    const checks::ChecksFile file = checks::load_checks_file(checks_path);
    // A bare file name has no parent path, so "checks.toml" gives "." while "evals/checks.toml"
    // gives "evals".
    const JudgeSources sources{.defaults = file.judge_defaults,
                               .checks_dir = checks_path.has_parent_path() ? checks_path.parent_path() : fs::path("."),
                               .model_override = options.judge_model,
                               .environment = seams.environment};
    const std::vector<JudgeFinding> findings = validate_judge_templates(file.judge, sources, cases, model_under_test);
    // One finding of severity Error is enough to stop, and the whole list goes into the message,
    // warnings included. When there are just warnings they are dropped here and preparation goes
    // on.
    if (std::ranges::any_of(findings, [](const auto& f) { return f.severity == JudgeFinding::Severity::Error; })) {
        throw JudgeRunError::invalid(findings);
    }
    // The resolution holds either the resolved judges or a list of problems; the second is thrown,
    // so the std::get below finds the judges.
    JudgesResolution resolution = resolve_judges(file.judge, sources);
    if (auto* problems = std::get_if<std::vector<JudgeFinding>>(&resolution)) {
        throw JudgeRunError::invalid(*problems);
    }
    PreparedJudges prepared{.resolved = std::get<std::vector<ResolvedJudge>>(std::move(resolution)), .runtimes = {}};
    // The first judge that isn't ready throws, so no request goes out unless every judge has an
    // endpoint, a key and a client.
    for (const ResolvedJudge& judge : prepared.resolved) {
        const runtime::chat::LlmApiKey key = ready_judge_key(judge, seams.environment);
        if (voice) {
            if (std::optional<std::string> notice = fallback_key_notice(judge, key)) voice->notice(*notice);
        }
        try {
            // The judge is copied into its runtime, since `resolved` keeps its own copy for case
            // matching and for the final fold.
            prepared.runtimes.push_back(JudgeRuntime::create(judge, key.value));
        } catch (const runtime::chat::VessoyError& failure) {
            throw JudgeRunError::preflight(judge.name, failure.what());
        }
    }
    return prepared;
}

// An explicit checks option wins over the path recorded in the summary. With neither there is
// nothing to judge by, and the call throws.
fs::path judged_checks_path(const SummaryResult& summary, const JudgeRunOptions& options) {
    if (options.checks) return *options.checks;
    if (!summary.checks_path) throw JudgeRunError::no_checks_path();
    return *summary.checks_path;
}

/// A trial's result, transcript records and diff, read before its status is looked at.
TrialView read_trial(const fs::path& trial_dir, const fs::path& project_root) {
    const fs::path result_path = trial_dir / "result.json";
    TrialResult result;
    try {
        // An unreadable file and unparsable content both end as a Trial error that names
        // result.json, which aborts the whole selection and not just this trial.
        result = artifacts::parse_trial_result(foundation::files::read_file(result_path));
    } catch (const fs::filesystem_error& failure) {
        throw JudgeRunError::trial(result_path, failure.code().message());
    } catch (const artifacts::ArtifactError& failure) {
        throw JudgeRunError::trial(result_path, failure.detail());
    }
    const fs::path trace_path = trial_dir / "trace.jsonl";
    std::string trace;
    try {
        trace = foundation::files::read_file(trace_path);
    } catch (const fs::filesystem_error& failure) {
        throw JudgeRunError::trial(trace_path, failure.code().message());
    }
    // Holds the records that go into the view: messages, tool uses and tool results, in file
    // order.
    std::vector<nlohmann::json> kept;
    std::istringstream lines(trace);
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (foundation::text::trim_unicode_white_space(line).empty()) continue;
        const auto at_line = [&](const std::string& detail) {
            return JudgeRunError::trace_line(trace_path, number, detail);
        };
        nlohmann::json value;
        try {
            // Each non-blank line must be valid JSON, even one whose record type is filtered out
            // afterwards.
            value = nlohmann::json::parse(line);
        } catch (const nlohmann::json::exception& failure) {
            throw at_line(failure.what());
        }
        // The checks run from the outside in, so a record that is no object, or has no payload
        // object or no type, yields null and is skipped instead of throwing.
        const nlohmann::json* type = value.is_object() && value.contains("payload") && value["payload"].is_object() &&
                                             value["payload"].contains("type")
                                         ? &value["payload"]["type"]
                                         : nullptr;
        if (!type || !(*type == "message" || *type == "tool_use" || *type == "tool_result")) continue;
        try {
            // Called for its checks alone: the decoded event is discarded and the raw JSON is
            // kept. It runs after the type filter, so records of other types aren't checked for
            // shape.
            trace::decode_trace_event(value);
        } catch (const errors::EvalError& failure) {
            throw at_line(failure.what());
        }
        kept.push_back(std::move(value));
    }
    try {
        // The result and trace are already in memory here, so a filesystem error at this point is
        // reported against workspace.diff.
        return make_trial_view(std::move(result), trial_dir, project_root, kept);
    } catch (const fs::filesystem_error& failure) {
        throw JudgeRunError::trial(trial_dir / "workspace.diff", failure.code().message());
    }
}

// `truncated` names the placeholders whose values were cut to the judge's byte limit, without
// repeats across the two messages.
struct RenderedRequest {
    std::vector<LlmMessage> messages;
    std::vector<std::string> truncated;
};

// Renders the optional system prompt first and the user prompt second, both from one view. The
// order matters because the message list goes into the cache key as well as to the model.
RenderedRequest render_request(const ResolvedJudge& judge, const TrialView& trial, const suite::EvalCase& eval_case) {
    const JudgeView view = make_judge_view(judge, trial, eval_case);
    RenderedRequest request;
    if (judge.system_prompt) {
        RenderedPrompt system = render_judge_prompt(*judge.system_prompt, view, judge.max_var_bytes);
        request.messages.push_back({.role = "system", .content = std::move(system.text)});
        request.truncated = std::move(system.truncated);
    }
    RenderedPrompt prompt = render_judge_prompt(judge.prompt, view, judge.max_var_bytes);
    request.messages.push_back({.role = "user", .content = std::move(prompt.text)});
    // Adds just the names the system prompt hasn't listed already. If the system prompt cut
    // "rubric" and the user prompt cut "rubric" and "trial.transcript", the list ends as those two
    // names.
    for (std::string& name : prompt.truncated)
        if (std::ranges::find(request.truncated, name) == request.truncated.end()) request.truncated.push_back(std::move(name));
    return request;
}

// Carries one judging pass from selection to report. Call select, send and report once each and in
// that order: send consumes the jobs that select queued, and report moves the gathered outcomes
// out.
class JudgeRun {
public:
    JudgeRun(const fs::path& run_dir, const std::vector<suite::EvalCase>& cases, const JudgeRunOptions& options,
             const SummaryResult& summary, const PreparedJudges& judges)
        : run_dir_(run_dir), cases_(cases), options_(options), summary_(summary), judges_(judges) {}

    // Follows the cases in the summary, not those in the suite, so suite cases that the run didn't
    // include are left alone.
    void select() {
        for (const artifacts::CaseSummary& each : summary_.cases) select_case(each.id);
    }

    // Posts the queued jobs, waits for them in posting order and turns each result into an
    // outcome. Judgments are appended by the tasks themselves, so those already written stay on
    // disk even when this throws.
    void send(const JudgeRunSeams& seams, foundation::progress::RunVoice& voice) {
        // The option comes first, then the parallelism recorded in the summary, then 1. Unset with
        // a summary value of 4 gives 4; an explicit 0 is raised to 1, since a limiter without
        // permits would block its tasks forever.
        const std::uint32_t permits = std::max<std::uint32_t>(
            options_.judge_parallel.value_or(summary_.parallel.value_or(1)), 1);
        const auto limiter = make_judge_limiter(permits);
        // A call supplied through the seams replaces the real one, which lets a caller run this
        // whole path without a model.
        const JudgeCall call = seams.call ? seams.call : JudgeCall(judge_case);
        std::vector<std::future<JudgeTaskOutcome>> tasks;
        for (JudgeJob& job : jobs_) {
            // The job is moved out, leaving an emptied entry in jobs_. The limiter and lock are
            // shared pointers, so a running task keeps them alive by itself.
            tasks.push_back(judge_trial_task(std::move(job), limiter, lock_, call, options_.transport_retries,
                                             options_.transport_backoff));
        }
        // Every task is waited for; the first failure ends the run after that.
        std::exception_ptr failure;
        const auto shown = [&](std::size_t done) {
            return fmt::format("judging: {}/{} judgments done", done, tasks.size());
        };
        std::size_t waited = 0;
        std::unique_ptr<foundation::progress::RunVoice::StepLine> step;
        // The step line exists only when there are tasks. With none, the loop below doesn't run,
        // so the null pointer isn't dereferenced.
        if (!tasks.empty()) step = voice.step(shown(0));
        for (auto& task : tasks) {
            try {
                // Blocks until this task is done. A later task that finishes earlier is counted
                // when its turn comes, so the progress line can lag behind the real state.
                JudgeTaskOutcome done = task.get();
                add_task_outcome(std::move(done));
            } catch (const JudgmentsFileError&) {
                // Judgment file errors and judge run errors keep their own type for the caller;
                // other standard exceptions are wrapped as Task errors. Just the first failure is
                // kept.
                if (!failure) failure = std::current_exception();
            } catch (const JudgeRunError&) {
                if (!failure) failure = std::current_exception();
            } catch (const std::exception& error) {
                if (!failure) failure = std::make_exception_ptr(JudgeRunError::task(error.what()));
            }
            // Failed tasks count too, so the line reaches the full total.
            step->update(shown(++waited));
        }
        if (failure) std::rethrow_exception(failure);
    }

    JudgeRunReport report() {
        // Outcomes settled during selection come before those of sent jobs, so sorting by case,
        // trial and judge restores a steady order for the report.
        std::ranges::stable_sort(report_.per_trial, [](const TrialJudgeOutcome& a, const TrialJudgeOutcome& b) {
            return std::tie(a.case_id, a.trial, a.judge) < std::tie(b.case_id, b.trial, b.judge);
        });
        return std::move(report_);
    }

private:
    // Finds the judges that apply to the case, then goes through its trials. A case without one
    // returns before the suite lookup, so its absence from the suite is an error only when a judge
    // would need it.
    void select_case(const std::string& case_id) {
        std::vector<std::size_t> applicable;
        for (std::size_t i = 0; i < judges_.resolved.size(); ++i)
            if (judge_applies_to_case(judges_.resolved[i], case_id)) applicable.push_back(i);
        if (applicable.empty()) return;
        const auto eval_case = std::ranges::find(cases_, case_id, &suite::EvalCase::id);
        if (eval_case == cases_.end()) {
            throw JudgeRunError::case_not_in_suite(case_id);
        }
        const auto trials = artifacts::load_trial_results(artifacts::case_dir(run_dir_, case_id));
        for (const auto& [number, trial_dir] : trials) select_trial(*eval_case, number, trial_dir, applicable);
    }

    // `applicable` holds indices into both vectors of PreparedJudges. The trial is read and its
    // judgments loaded once, then shared by the judges.
    void select_trial(const suite::EvalCase& eval_case, std::uint32_t number, const fs::path& trial_dir,
                      const std::vector<std::size_t>& applicable) {
        const TrialView trial = read_trial(trial_dir, summary_.skill_project_root);
        if (trial.result.status == TrialStatus::Error || trial.result.status == TrialStatus::Skipped) {
            // Counted once per trial, while the outcome is added per judge: one errored trial with
            // two applicable judges adds 1 here and two entries to the report.
            ++report_.skipped_error_trials;
            for (std::size_t i : applicable)
                add(eval_case.id, number, judges_.resolved[i].name, {.kind = JudgeOutcome::Kind::SkippedError});
            return;
        }
        const std::vector<Judgment> recorded = load_judgments(trial_dir);
        for (std::size_t i : applicable) select_request(eval_case, number, trial_dir, trial, judges_.runtimes[i], recorded);
    }

    // Settles one judge on one trial in one of three ways: a render failure is recorded at once, a
    // matching earlier judgment is reused, or a job is queued.
    void select_request(const suite::EvalCase& eval_case, std::uint32_t number, const fs::path& trial_dir,
                        const TrialView& trial, const std::shared_ptr<const JudgeRuntime>& runtime,
                        const std::vector<Judgment>& recorded) {
        const ResolvedJudge& judge = runtime->judge;
        RenderedRequest request;
        try {
            request = render_request(judge, trial, eval_case);
        } catch (const std::runtime_error& failure) {
            // A prompt that can't be rendered costs this judge and trial alone. The failure is
            // written beside the trial as well as reported, and selection carries on.
            record_render_failure(*runtime, trial_dir, failure.what());
            add(eval_case.id, number, judge.name, {.kind = JudgeOutcome::Kind::Error, .message = failure.what()});
            return;
        }
        // The key covers the judge hash and the rendered messages, so a change in either, such as
        // an edited rubric that shows up in the prompt, leads to a new request.
        std::string key = judge_request_cache_key(runtime->judge_hash, request.messages);
        const Judgment* latest = find_latest_judgment(recorded, judge.name);
        // Reuse needs the judge's latest judgment to match the key and to have an overall score.
        // One that ended in an error has no score to reuse and is asked again, and `rejudge` turns
        // reuse off.
        if (!options_.rejudge && latest && latest->cache_key == key && judge_overall_score(*latest)) {
            ++report_.skipped_cached;
            add(eval_case.id, number, judge.name, {.kind = JudgeOutcome::Kind::Cached});
            return;
        }
        jobs_.push_back({.case_id = eval_case.id,
                         .trial_id = number,
                         .trial_dir = trial_dir,
                         .messages = std::move(request.messages),
                         .request_key = std::move(key),
                         .truncated = std::move(request.truncated),
                         .runtime = runtime});
    }

    void record_render_failure(const JudgeRuntime& runtime, const fs::path& trial_dir, const std::string& error) {
        Judgment judgment{.judge = runtime.judge.name,
                          .judge_hash = runtime.judge_hash,
                          .cache_key = judge_request_cache_key(runtime.judge_hash, {}),
                          .identity = judgment_identity(runtime.judge, runtime.judge.base_url.value_or("")),
                          .error = error,
                          .judged_at = judged_at_now()};
        // The same mutex the tasks hold while appending, so writes to judgment files go one at a
        // time.
        const std::lock_guard guard(*lock_);
        append_judgment(trial_dir, judgment);
    }

    void add_task_outcome(JudgeTaskOutcome done) {
        JudgeOutcome outcome;
        // The result is either the overall score or an error text. An error becomes an outcome
        // here but isn't counted, as report.errors is filled from the fold.
        if (const double* overall = std::get_if<double>(&done.result)) {
            outcome = {.kind = JudgeOutcome::Kind::Judged, .overall = *overall};
            ++report_.judged;
        } else {
            outcome = {.kind = JudgeOutcome::Kind::Error, .message = std::get<std::string>(done.result)};
        }
        add(done.case_id, done.trial_id, done.judge, std::move(outcome));
    }

    void add(const std::string& case_id, std::uint32_t trial, const std::string& judge, JudgeOutcome outcome) {
        report_.per_trial.push_back({case_id, trial, judge, std::move(outcome)});
    }

    // The five references point at the caller's objects, which must outlive this one.
    const fs::path& run_dir_;
    const std::vector<suite::EvalCase>& cases_;
    const JudgeRunOptions& options_;
    const SummaryResult& summary_;
    const PreparedJudges& judges_;
    // Shared with the posted tasks, each of which holds its own pointer.
    std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
    std::vector<JudgeJob> jobs_;
    JudgeRunReport report_;
};

std::string_view outcome_kind(JudgeOutcome::Kind kind) {
    switch (kind) {
        case JudgeOutcome::Kind::Judged: return "judged";
        case JudgeOutcome::Kind::Cached: return "cached";
        case JudgeOutcome::Kind::SkippedError: return "skipped_error";
        case JudgeOutcome::Kind::Error: return "error";
    }
    // Reached only for a value outside the enumerators; it also gives the function a return on
    // each path.
    return "error";
}

}  // namespace

JudgeRunReport judge_run(const fs::path& run_dir, const std::vector<suite::EvalCase>& cases,
                         const JudgeRunOptions& options, foundation::progress::RunVoice& voice,
                         const JudgeRunSeams& seams) {
    // Read before the judges are prepared, because it may supply the checks path and it names the
    // model under test.
    const SummaryResult summary = artifacts::read_summary_json(run_dir);
    const PreparedJudges judges =
        prepare_judges(judged_checks_path(summary, options), cases, summary.model, options, seams, &voice);
    // Without judges the recorded verdict stands: no trial is read and nothing is folded.
    if (judges.resolved.empty()) return JudgeRunReport{.suite_pass = summary.suite_pass};
    JudgeRun run(run_dir, cases, options, summary, judges);
    run.select();
    run.send(seams, voice);
    JudgeRunReport report = run.report();
    for (const ResolvedJudge& judge : judges.resolved) report.judges.push_back(judge.name);
    // Must follow send, so that the judgments this pass appended are in the run directory when it
    // is folded.
    const FoldedRun folded =
        fold_judgments(run_dir, summary, judges.resolved, report.skipped_error_trials, options.ci_threshold);
    report.errors = folded.judge_errors;
    report.suite_pass = folded.suite_pass;
    report.tokens = folded.tokens;
    return report;
}

// Turns the exception of ready_judge_key into a value: empty when the judge has an endpoint and a
// key, otherwise the error to show. The key itself is dropped.
std::optional<JudgeRunError> judge_unready(const ResolvedJudge& judge,
                                           const foundation::platform::EnvironmentSnapshot& environment) {
    try {
        ready_judge_key(judge, environment);
    } catch (const JudgeRunError& unready) {
        return unready;
    }
    return std::nullopt;
}

// Runs the full preparation and discards the result, so it fails with the same errors judge_run
// would raise before reading trials, given the same checks file and model.
void check_judges_ready(const fs::path& checks_path, const std::vector<suite::EvalCase>& cases,
                        const std::optional<std::string>& model_under_test, const JudgeRunOptions& options,
                        const JudgeRunSeams& seams) {
    // Silent: the judging that follows says the notices.
    prepare_judges(checks_path, cases, model_under_test, options, seams, nullptr);
}

// Builds the report with ordered JSON, so keys appear in the order written here and not
// alphabetically.
std::string judge_run_report_json(const JudgeRunReport& report) {
    nlohmann::ordered_json per_trial = nlohmann::ordered_json::array();
    for (const TrialJudgeOutcome& each : report.per_trial) {
        nlohmann::ordered_json outcome = {{"kind", outcome_kind(each.outcome.kind)}};
        // `overall` appears just for judged outcomes and `message` just for errors; cached and
        // skipped entries carry their kind alone.
        if (each.outcome.kind == JudgeOutcome::Kind::Judged) outcome["overall"] = each.outcome.overall;
        if (each.outcome.kind == JudgeOutcome::Kind::Error) outcome["message"] = each.outcome.message;
        per_trial.push_back({{"case_id", each.case_id}, {"trial", each.trial}, {"judge", each.judge}, {"outcome", outcome}});
    }
    const nlohmann::ordered_json document = {
        {"judges", report.judges},
        {"judged", report.judged},
        {"errors", report.errors},
        {"skipped_cached", report.skipped_cached},
        {"skipped_error_trials", report.skipped_error_trials},
        {"suite_pass", report.suite_pass},
        {"per_trial", per_trial},
        {"tokens", {{"input", report.tokens.input}, {"output", report.tokens.output}, {"total", report.tokens.total}}}};
    // The `replace` handler swaps invalid UTF-8, which an error message may contain, for the
    // replacement character; the default handler would throw.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace plumewise::agents::evals::judge
