#include "commands/eval/options.hpp"

namespace plumewise::cli::eval {

EvalValidateOptions read_eval_validate_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return EvalValidateOptions{.agents = arg_text_items(args, "agent"),
                               .model = arg_text(args, "model"),
                               .all = arg_flag(args, "all"),
                               .json = arg_flag(args, "json"),
                               .format = arg_output_format(args, "format")};
}

EvalRunOptions read_eval_run_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return EvalRunOptions{
        .agents = arg_text_items(args, "agent"),
        .all = arg_flag(args, "all"),
        .output_dir = required_text(args, "output-dir", "fw bug: missing output-dir", "fw bug"),
        .model = arg_text(args, "model"),
        .case_id = arg_text(args, "case"),
        .tag = arg_text(args, "tag"),
        .judge_model = arg_text(args, "judge-model"),
        .trials = arg_integer(args, "trials"),
        .threshold = arg_float(args, "threshold"),
        .json = arg_flag(args, "json"),
        .no_fail = arg_flag(args, "no-fail"),
        .ci = arg_flag(args, "ci"),
        .judge = arg_flag(args, "judge"),
        .no_isolation = arg_flag(args, "no-isolation"),
        .format = arg_output_format(args, "format"),
    };
}

EvalJudgeOptions read_eval_judge_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return EvalJudgeOptions{
        .run_dir = required_text(args, "run-dir", "fw bug: missing run-dir"),
        .checks = arg_text(args, "checks"),
        .judge_model = arg_text(args, "judge-model"),
        .judge_parallel = arg_integer(args, "judge-parallel"),
        .rejudge = arg_flag(args, "rejudge"),
        .ci = arg_flag(args, "ci"),
        .json = arg_flag(args, "json"),
        .no_fail = arg_flag(args, "no-fail"),
        .format = arg_output_format(args, "format"),
    };
}

EvalReportOptions read_eval_report_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return EvalReportOptions{.run_dir = required_text(args, "run-dir", "fw bug: missing run-dir", "fw bug"),
                             .json = arg_flag(args, "json"),
                             .format = arg_output_format(args, "format")};
}

EvalScoreOptions read_eval_score_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return EvalScoreOptions{.run_dir = required_text(args, "run-dir", "fw bug: missing run-dir", "fw bug"),
                            .json = arg_flag(args, "json"),
                            .no_fail = arg_flag(args, "no-fail"),
                            .format = arg_output_format(args, "format")};
}

EvalScorecardOptions read_eval_scorecard_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return EvalScorecardOptions{
        .from = arg_path_items(args, "from"),
        .root = arg_path(args, "root"),
        .metrics = arg_path(args, "metrics"),
        .output = arg_path(args, "output"),
        .format = arg_output_format(args, "format"),
        .html = arg_text(args, "format") == "html",
        .no_reasoning = arg_flag(args, "no-reasoning"),
        .json = arg_flag(args, "json"),
        .no_fail = arg_flag(args, "no-fail"),
        .allow_mixed_judges = arg_flag(args, "allow-mixed-judges"),
        .allow_mixed_targets = arg_flag(args, "allow-mixed-targets"),
        .allow_duplicate_cases = arg_flag(args, "allow-duplicate-cases"),
    };
}

}  // namespace plumewise::cli::eval
