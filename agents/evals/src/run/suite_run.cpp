/*
 * Carries out a planned suite: for each runtime in turn it runs the trials, writes their files,
 * sums up the cases and, when a judge step is given, has them judged. run_planned_suite first
 * makes the run folder and the list of left-out paths, then gives each runtime a folder and a
 * RuntimePass of its own. Trial results become case summaries, and these a runtime summary, which
 * is written before judging because the judged one is read back from the same folder. A result
 * file that cannot be written costs a warning, while a run or agent folder that cannot be made
 * ends the run.
 */
#include "plumewise/agents/evals/run/suite_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/artifacts/case_aggregate.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/agents/evals/run/evaluation_files.hpp"
#include "plumewise/agents/evals/run/judging.hpp"
#include "plumewise/agents/evals/run/run_folder.hpp"
#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "plumewise/agents/sdk/runner/agent_availability.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"
#include "run/planned_suite_run.hpp"

namespace plumewise::agents::evals::run {

using errors::EvalError;

namespace fs = std::filesystem;
using artifacts::CaseSummary;
using artifacts::SummaryResult;
using artifacts::TrialStatus;

namespace {

// Sums stay absent until a trial reports the value, and stop at the largest value.
void add_saturating(std::optional<std::uint64_t>& sum, std::optional<std::uint64_t> value) {
    if (!value) return;
    const std::uint64_t before = sum.value_or(0);
    // Compares against the room that is left, since the addition itself would wrap. With 5 summed
    // so far, a value above the maximum minus 5 gives the maximum.
    sum = *value > std::numeric_limits<std::uint64_t>::max() - before ? std::numeric_limits<std::uint64_t>::max()
                                                                      : before + *value;
}

void write_trial_files(const fs::path& trial_dir, const runner::TrialRun& trial) {
    fs::create_directories(trial_dir);
    // A trial with output files of its own has its output and trace there, and commit() takes the
    // place of the two writes below.
    if (trial.output_files) {
        trial.output_files->commit();
    } else {
        foundation::files::write_file_atomically(trial_dir / "stdout.txt", trial.stdout_bytes);
        foundation::files::write_file_atomically(trial_dir / "trace.jsonl", trial.trace_text);
    }
    foundation::files::write_file_atomically(trial_dir / "stderr.txt", trial.stderr_text);
    if (trial.workspace_diff) foundation::files::write_file_atomically(trial_dir / "workspace.diff", *trial.workspace_diff);
    // Comes last, so a trial gets no result file when a write above throws.
    artifacts::write_trial_result_json(trial_dir, trial.result);
}

/// What the files of a trial, an aggregate or a summary could not be written for.
std::string failure_text(const std::exception& failure) {
    // what() of a filesystem_error also carries the operation and the paths; the code's message is
    // the bare cause, such as "Permission denied".
    if (const auto* fs_error = dynamic_cast<const fs::filesystem_error*>(&failure)) return fs_error->code().message();
    return failure.what();
}

// The message of a trial whose agent never started; its reason follows it, unless the agent ran
// in process and wrote its reason as a line of the trace.
constexpr std::string_view kStartFailure = "Agent execution failed: Failed to spawn process: ";

// Gives nullopt for a trial whose message does not start with kStartFailure. Otherwise the first
// raw line in the trace is the reason, and without one it is the rest of the message after the
// prefix.
std::optional<std::string> start_failure_reason(const runner::TrialRun& trial) {
    const std::optional<std::string>& message = trial.result.error_message;
    if (!message || !message->starts_with(kStartFailure)) return std::nullopt;
    // Owns the text that `lines` looks into, so it has to live as long as the loop below.
    const std::string written = trial.output_files ? trial.output_files->trace_text() : "";
    std::string_view lines = trial.output_files ? written : trial.trace_text;
    while (!lines.empty()) {
        const std::string_view line = lines.substr(0, lines.find('\n'));
        // The extra 1 is the newline. A last line without one, say "abc", has 3 characters left,
        // and the min keeps the view from being cut by 4.
        lines.remove_prefix(std::min(lines.size(), line.size() + 1));
        try {
            const trace::TraceEvent event = trace::deserialize_trace_event(line);
            if (const auto* raw = std::get_if<trace::RawLine>(&event.payload)) return raw->line;
        } catch (const errors::EvalError&) {
            // A line that is no record names no reason.
        }
    }
    return message->substr(kStartFailure.size());
}

// Takes one runtime through all the cases. The trial counts, start reasons and isolation report
// build up in members and are not reset, so an object serves for one run() call. The request,
// runner, voice and left-out list are held by reference and must outlive it.
class RuntimePass {
public:
    RuntimePass(const SuiteRunRequest& request, const runner::EvalRunner& runner, foundation::progress::RunVoice& voice,
                std::string runtime, fs::path agent_dir, const std::vector<fs::path>& left_out)
        : request_(request), runner_(runner), voice_(voice), runtime_(std::move(runtime)),
          agent_dir_(std::move(agent_dir)), left_out_(left_out) {}

    SummaryResult run() {
        voice_.progress(fmt::format("Running {} eval case(s) with agent '{}' ({} trial(s) per case)...",
                                    request_.cases.size(), runtime_, request_.trials));
        std::vector<CaseSummary> cases;
        for (const suite::EvalCase& eval_case : request_.cases) cases.push_back(run_case(eval_case, cases.size() + 1));
        // A cause every trial shares is said once, rather than left in each trial's files.
        if (trials_ > 0 && start_failures_ == trials_ && start_reasons_.size() == 1) {
            voice_.progress("eval: every trial of '" + runtime_ + "' failed to start: " + *start_reasons_.begin());
        }
        return summary(std::move(cases));
    }

private:
    CaseSummary run_case(const suite::EvalCase& eval_case, std::size_t number) {
        voice_.progress("  Running case '" + eval_case.id + "'...");
        const auto shown = [&](std::uint32_t done) {
            return fmt::format("case {}/{} ({}): {}/{} trials done", number, request_.cases.size(), eval_case.id, done,
                               request_.trials);
        };
        std::uint32_t done = 0;
        const std::unique_ptr<foundation::progress::RunVoice::StepLine> step = voice_.step(shown(done));
        CaseSummary summary{.id = eval_case.id, .should_trigger = eval_case.should_trigger};
        std::optional<artifacts::IsolationReport> case_isolation;
        std::vector<artifacts::TrialResult> results;
        runner::TrialSettings settings = trial_settings();
        try {
            settings.case_dir = artifacts::case_dir(agent_dir_, eval_case.id);
        } catch (const artifacts::ArtifactError&) {
            // No folder: the trials hold their files, and writing them says why it fails.
        }
        // The callback changes the summary, the results and the members without a lock, so it
        // relies on the runner handing over trials one at a time, even with parallel trials. It
        // also refers to locals of this method, so no call may come after run_case_trials returns.
        runner_.run_case_trials(eval_case, settings, request_.checks, request_.trials, request_.config.parallel,
                                [&](runner::TrialRun trial) {
                                    // The first trial that brings an isolation report speaks for
                                    // the case, and further down the first case that has one
                                    // speaks for the runtime.
                                    if (!case_isolation) case_isolation = trial.isolation;
                                    note_start(trial);
                                    add_saturating(summary.input_tokens, trial.result.input_tokens);
                                    add_saturating(summary.output_tokens, trial.result.output_tokens);
                                    add_saturating(summary.command_count, trial.result.command_count);
                                    // Has to come before the move on the next line, because the
                                    // files are written from trial.result.
                                    write_trial(eval_case.id, trial);
                                    results.push_back(std::move(trial.result));
                                    step->update(shown(++done));
                                });
        artifacts::CaseTrialsResult aggregate =
            artifacts::aggregate_case_trials(eval_case.id, std::move(results), request_.trials, request_.threshold);
        // The case summary is built from the aggregate in memory, so a failed write loses the file
        // but not the numbers.
        try {
            artifacts::write_aggregated_json(agent_dir_, eval_case.id, aggregate);
        } catch (const std::exception& failure) {
            // With the run's account, which a JSON run leaves out, as the two below.
            voice_.progress("  warning: failed to write aggregated summary for case '" + eval_case.id +
                            "': " + failure_text(failure));
        }
        if (!isolation_) isolation_ = case_isolation;
        artifacts::apply_case_aggregate(summary, std::move(aggregate), true);
        return summary;
    }

    void note_start(const runner::TrialRun& trial) {
        ++trials_;
        if (std::optional<std::string> reason = start_failure_reason(trial)) {
            ++start_failures_;
            start_reasons_.insert(std::move(*reason));
        }
    }

    // These settings are the same for all cases; run_case adds the case folder to its own copy.
    runner::TrialSettings trial_settings() const {
        return {.agent_key = runtime_,
                .workspace_root = request_.config.project_root,
                .model = request_.model,
                .skill_under_test = request_.skill_under_test,
                .retain_dir = artifacts::kept_workspaces_dir(agent_dir_),
                .timeout_seconds = request_.config.timeout_seconds,
                .pass_threshold = request_.threshold,
                .left_out = left_out_};
    }

    void write_trial(const std::string& case_id, const runner::TrialRun& trial) {
        const std::uint32_t number = trial.result.trial_id;
        try {
            // The folder is worked out inside the try, so an id that case_dir refuses, which
            // run_case passed over, is reported here for each trial.
            write_trial_files(artifacts::trial_dir(artifacts::case_dir(agent_dir_, case_id), number), trial);
        } catch (const std::exception& failure) {
            voice_.progress("  warning: failed to write artifacts for case '" + case_id + "' trial " +
                            std::to_string(number) + ": " + failure_text(failure));
        }
    }

    SummaryResult summary(std::vector<CaseSummary> cases) const {
        SummaryResult summary;
        summary.agent = runtime_;
        summary.model = request_.model;
        summary.total_cases = cases.size();
        for (const CaseSummary& each : cases) summary.passed += each.status == TrialStatus::Passed ? 1 : 0;
        // Whatever is not Passed counts as failed, so passed and failed add up to the total.
        summary.failed = summary.total_cases - summary.passed;
        // With no cases the rate is 0.0, as 0 divided by 0 would give NaN.
        const double rate = summary.total_cases == 0 ? 0.0
                                                     : static_cast<double>(summary.passed) /
                                                           static_cast<double>(summary.total_cases);
        summary.suite_pass_rate = rate;
        // Under ci the share of passed cases is held against the threshold: 3 of 4 gives 0.75 and
        // passes at 0.75. Otherwise a single failed case fails the suite.
        summary.suite_pass = request_.ci ? request_.threshold <= rate : summary.failed == 0;
        summary.trials_per_case = request_.trials;
        summary.parallel = request_.config.parallel;
        summary.pass_threshold = request_.threshold;
        summary.run_dir = agent_dir_;
        summary.checks_path = request_.config.checks_path;
        summary.skill_project_root = request_.config.project_root;
        summary.isolation = isolation_;
        // No judge has run at this point. When judging succeeds, the summary read back replaces
        // this one as a whole.
        summary.judge_errors = 0;
        summary.judge_skipped_trials = 0;
        if (request_.revision) {
            summary.skill_git_sha = request_.revision->git_sha;
            summary.skill_dirty = request_.revision->dirty;
        }
        summary.cases = std::move(cases);
        return summary;
    }

    const SuiteRunRequest& request_;
    const runner::EvalRunner& runner_;
    foundation::progress::RunVoice& voice_;
    std::string runtime_;
    fs::path agent_dir_;
    const std::vector<fs::path>& left_out_;
    std::optional<artifacts::IsolationReport> isolation_;
    std::uint64_t trials_ = 0;
    std::uint64_t start_failures_ = 0;
    std::set<std::string> start_reasons_;
};

fs::path create_agent_dir(const fs::path& run_folder, const std::string& runtime) {
    const fs::path agent_dir = run_folder / runtime;
    std::error_code error;
    fs::create_directories(agent_dir, error);
    if (error) throw EvalError::run_dir_unmade(agent_dir, error.message());
    return agent_dir;
}

SummaryResult read_judged_summary(const fs::path& agent_dir) {
    try {
        return artifacts::read_summary_json(agent_dir);
    } catch (const artifacts::ArtifactError& failure) {
        // judge_runtime, which calls this, catches the error and keeps it as the judge failure, so
        // it is not thrown out of the run.
        throw EvalError::judged_summary_unreadable(failure.what());
    }
}

// Must stay the same sum as in RuntimePass::summary, or the failed flag and the suite_pass value
// in the summary could disagree under ci.
double pass_rate(const SummaryResult& summary) {
    return summary.total_cases == 0 ? 0.0
                                    : static_cast<double>(summary.passed) / static_cast<double>(summary.total_cases);
}

// Judging goes at the run's parallelism; under `ci` the suite passes at the run's threshold.
judge::JudgeRunOptions judge_options(const SuiteRunRequest& request) {
    judge::JudgeRunOptions options{.judge_model = request.judge_model, .judge_parallel = request.config.parallel};
    if (request.ci) options.ci_threshold = request.threshold;
    return options;
}

// The judged summary, or the one the trials wrote when judging failed, which ends the run.
SummaryResult judge_runtime(const SuiteRunRequest& request, const JudgeStep& judge, const fs::path& agent_dir,
                            const std::string& runtime, SummaryResult summary, SuiteRunResult& result) {
    // The exception is stored and not passed on, so the caller still gets the results gathered so
    // far. A judge step that throws adds nothing to judge_errors, while one that returns has its
    // count added even if reading the summary then fails. Both cases fall back to the trials'
    // summary.
    try {
        result.judge_errors += judge({.agent_dir = agent_dir,
                                      .runtime = runtime,
                                      .cases = request.suite,
                                      .options = judge_options(request)});
        return read_judged_summary(agent_dir);
    } catch (...) {
        result.judge_failure = std::current_exception();
        return summary;
    }
}

}  // namespace

SuiteRunResult run_planned_suite(const SuiteRunRequest& request, const runner::EvalRunner& runner,
                                 foundation::progress::RunVoice& voice, const JudgeStep& judge) {
    SuiteRunResult result{.threshold = request.threshold, .ci = request.ci};
    result.run_folder = create_run_folder(request.output_dir, run_stamp(core::time::utc_now()));
    std::vector<fs::path> left_out = evaluation_files(request.config);
    left_out.push_back(fs::absolute(request.output_dir));
    // The list has to be complete before the loop, since the passes hold a reference to it and
    // hand it to the trials.
    left_out.insert(left_out.end(), request.left_out.begin(), request.left_out.end());
    // Named on its own too: with the project itself as the output folder, only the run folder goes.
    left_out.push_back(fs::absolute(result.run_folder));
    for (const std::string& runtime : request.runtimes) {
        const fs::path agent_dir = create_agent_dir(result.run_folder, runtime);
        // Asked just before each runtime's turn, and only if the project wants a missing agent to
        // fail. The throw ends the whole run, but files that earlier runtimes wrote stay in the
        // run folder.
        if (request.config.fail_on_missing_agent && !sdk::runner::is_agent_runnable(runtime)) {
            throw EvalError::agent_unavailable(runtime);
        }
        SummaryResult summary = RuntimePass(request, runner, voice, runtime, agent_dir, left_out).run();
        try {
            artifacts::write_summary_json(agent_dir, summary);
        } catch (const std::exception& failure) {
            voice.progress("warning: failed to write summary.json: " + failure_text(failure));
        }
        if (judge) summary = judge_runtime(request, judge, agent_dir, runtime, std::move(summary), result);
        // Worked out after judging, so the judged numbers decide when there are any, and before
        // the summary is moved away on the next line.
        const bool failed = runtime_failed(summary, request.ci, request.threshold);
        result.runtimes.push_back({std::move(summary), failed});
        // The runtime whose judging failed is already in the result by now; the runtimes after it
        // are not run.
        if (result.judge_failure) break;
    }
    return result;
}

void preflight_judges(const SuiteRunRequest& request) {
    if (!request.config.checks_path) throw judge::JudgeRunError::no_checks_path();
    // Takes the full suite and the same options that judge_runtime uses later, so the check
    // matches the judging it is meant for.
    judge::check_judges_ready(*request.config.checks_path, request.suite, request.model, judge_options(request));
}

bool runtime_failed(const SummaryResult& summary, bool ci, double threshold) {
    // Under ci, 3 of 4 passed is no failure at a threshold of 0.75, but 2 of 4 is. The negated
    // comparison makes a NaN threshold count as failed.
    return ci ? !(threshold <= pass_rate(summary)) : summary.failed != 0;
}

std::optional<std::string> suite_run_failure(const SuiteRunResult& result, bool no_fail) {
    // Judge errors come first and are reported even with no_fail, which only waives failed cases.
    if (result.judge_errors != 0) {
        return judge_errors_message(result.judge_errors, result.run_folder);
    }
    std::uint64_t passed = 0;
    std::uint64_t total = 0;
    bool any_failed = false;
    for (const RuntimeRun& each : result.runtimes) {
        // Counts are added up over the runtimes, so 2 agents with 5 cases each are reported out of
        // 10.
        passed += each.summary.passed;
        total += each.summary.total_cases;
        any_failed = any_failed || each.failed;
    }
    if (!any_failed || no_fail) return std::nullopt;
    return fmt::format("Eval suite failed: {}/{} cases passed across {} agent(s) (threshold={})", passed, total,
                       result.runtimes.size(), result.threshold);
}

}  // namespace plumewise::agents::evals::run
