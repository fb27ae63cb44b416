#include "plumewise/agents/evals/run/eval_run.hpp"

#include <string>

#include "plumewise/agents/evals/run/run_folder.hpp"
#include "run/planned_suite_run.hpp"

namespace plumewise::agents::evals::run {

namespace {

// What killed runs left in the output folder's unfinished trials, said when there was any.
void remove_leftover_trial_files(const std::filesystem::path& output_dir, foundation::progress::RunVoice& voice) {
    const std::size_t removed = run::remove_leftover_trial_files(output_dir);
    if (removed == 0) return;
    voice.notice("notice: removed " + std::to_string(removed) + " temporary trial file(s) left in " + output_dir.string() +
          " by runs that ended without cleaning up");
}

}  // namespace

SuiteRunResult run_eval_suite(const SuitePlanInput& input, const runner::EvalRunner& runner,
                              foundation::progress::RunVoice& voice, const JudgeStep& judge) {
    const SuiteRunRequest request = plan_suite_run(input, [&](std::string_view line) { voice.warning(line); }).request;
    // A judge that cannot run is refused before any trial, not found after all of them.
    if (judge) preflight_judges(request);
    remove_leftover_trial_files(request.output_dir, voice);
    return run_planned_suite(request, runner, voice, judge);
}

}  // namespace plumewise::agents::evals::run
