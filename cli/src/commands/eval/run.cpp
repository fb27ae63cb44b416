#include <iostream>

#include "commands/common/agent_interrupt.hpp"
#include "commands/common/leftover_scratch.hpp"
#include "commands/eval/declarations.hpp"
#include "commands/eval/eval_call.hpp"
#include "commands/eval/judging.hpp"
#include "commands/eval/run_output.hpp"
#include "plumewise/agents/evals/run/run_folder.hpp"
#include "plumewise/agents/evals/run/suite_plan.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/output/step_progress.hpp"

namespace plumewise::cli::eval {

namespace {

namespace fs = std::filesystem;
namespace evals = agents::evals;

evals::run::SuitePlanInput plan_input(const EvalRunOptions& options, bool json) {
    return {.purpose = evals::run::SuitePlanInput::Purpose::Run,
            .start = config::current_directory(),
            .agents = options.agents,
            .all = options.all,
            .model = options.model,
            .case_id = options.case_id,
            .tag = options.tag,
            .trials = options.trials,
            .threshold = options.threshold,
            .output_dir = options.output_dir,
            .ci = options.ci,
            .no_isolation = options.no_isolation,
            .json = json};
}

/// Judges each runtime's folder against the run's cases once its summary is written.
evals::run::JudgeStep judge_step(const EvalRunOptions& options, const evals::run::SuiteRunRequest& request, bool json) {
    return [&options, &request, json](const fs::path& agent_dir, const std::string& runtime) {
        evals::judge::JudgeRunOptions judge_options{.judge_model = options.judge_model,
                                                    .judge_parallel = request.config.parallel};
        if (request.ci) judge_options.ci_threshold = request.threshold;
        const evals::judge::JudgeRunReport report = run_judges(agent_dir, request.cases, judge_options);
        if (!json && report.judges.empty()) {
            std::cerr << "  no [[judge]] declared in the checks file; nothing was judged\n";
        } else if (!json) {
            std::cerr << "  judged agent '" << runtime << "'\n";
            print_judge_run_summary(report);
        }
        print_judge_failures(report);
        return report.errors;
    };
}

// What killed runs left in the output folder's unfinished trials, said when there was any.
void remove_leftover_trial_files(const fs::path& output_dir) {
    const std::size_t removed = evals::run::remove_leftover_trial_files(output_dir);
    if (removed == 0) return;
    std::cerr << "notice: removed " << removed << " temporary trial file(s) left in " << output_dir.string()
              << " by runs that ended without cleaning up\n";
}

}  // namespace

void eval_run_command(const EvalRunOptions& options) {
    const bool json = output::resolve_eval_output_format(options.format, options.json) == output::OutputFormat::Json;
    // Warnings go to standard error as they come, in JSON mode too.
    const evals::run::SuiteRunRequest request =
        eval_call([&] { return evals::run::plan_suite_run(plan_input(options, json), output::write_stderr_line); }).request;
    common::remove_leftover_scratch_folders();
    remove_leftover_trial_files(request.output_dir);
    // While a terminal shows the case the run is on, the run's own lines go above that line.
    std::optional<core::output::ProgressNoteStream> notes;
    if (core::output::steps_shown()) notes.emplace();
    std::ostream& messages = notes ? *notes : std::cerr;
    const evals::runner::EvalRunner runner(foundation::platform::EnvironmentSnapshot::current(), messages);
    evals::run::SuiteRunResult result;
    {
        const common::AgentInterruptWatch interrupt(runner, "eval run");
        result = eval_call([&] {
            return evals::run::run_eval_suite(request, runner, json ? nullptr : &messages,
                                              options.judge ? judge_step(options, request, json) : evals::run::JudgeStep{});
        });
    }
    eval_call([&] { json ? print_run_json(result) : print_run_text(result, request.ci, request.threshold); });
    if (const auto failure = evals::run::suite_run_failure(result, request.threshold, options.no_fail)) {
        throw json_boundary::CliError::config(*failure);
    }
}

}  // namespace plumewise::cli::eval
