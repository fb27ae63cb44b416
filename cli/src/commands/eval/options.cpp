/*
 * Copies validated command-line arguments into the options records that the eval bodies take, with
 * one reader per command. The readers look arguments up by the names the specs declare and judge
 * no values: ranges, conflicts and missing combinations are left to the spec or the body. An
 * option the user left out stays distinguishable from a given one where the record's field is
 * optional, which bodies rely on to fall back to a run's recorded value.
 */
#include "commands/eval/options.hpp"

namespace plumewise::cli::eval {

// The format is kept beside the json flag instead of being merged with it, here and in the other
// readers, so the body decides between them.
EvalValidateOptions read_eval_validate_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return EvalValidateOptions{.agents = common::arg_text_items(args, "agent"),
                               .model = common::arg_text(args, "model"),
                               .all = common::arg_flag(args, "all"),
                               .json = common::arg_flag(args, "json"),
                               .format = common::arg_output_format(args, "format")};
}

// The spec declares output-dir Required, so the "fw bug" texts are for the case that the framework
// let a command through without it. Trials and threshold are passed on as typed numbers, with no
// range check here.
EvalRunOptions read_eval_run_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return EvalRunOptions{
        .agents = common::arg_text_items(args, "agent"),
        .all = common::arg_flag(args, "all"),
        .output_dir = common::required_text(args, "output-dir", "fw bug: missing output-dir", "fw bug"),
        .model = common::arg_text(args, "model"),
        .case_id = common::arg_text(args, "case"),
        .tag = common::arg_text(args, "tag"),
        .judge_model = common::arg_text(args, "judge-model"),
        .trials = common::arg_integer(args, "trials"),
        .threshold = common::arg_float(args, "threshold"),
        .json = common::arg_flag(args, "json"),
        .no_fail = common::arg_flag(args, "no-fail"),
        .ci = common::arg_flag(args, "ci"),
        .judge = common::arg_flag(args, "judge"),
        .no_isolation = common::arg_flag(args, "no-isolation"),
        .format = common::arg_output_format(args, "format"),
    };
}

// An absent judge_parallel must stay absent: the body sets the engine's option only when a value
// was given. The same holds for checks, which otherwise come from the run.
EvalJudgeOptions read_eval_judge_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return EvalJudgeOptions{
        .run_dir = common::required_text(args, "run-dir", "fw bug: missing run-dir"),
        .checks = common::arg_text(args, "checks"),
        .judge_model = common::arg_text(args, "judge-model"),
        .judge_parallel = common::arg_integer(args, "judge-parallel"),
        .rejudge = common::arg_flag(args, "rejudge"),
        .ci = common::arg_flag(args, "ci"),
        .json = common::arg_flag(args, "json"),
        .no_fail = common::arg_flag(args, "no-fail"),
        .format = common::arg_output_format(args, "format"),
    };
}

EvalReportOptions read_eval_report_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return EvalReportOptions{.run_dir = common::required_text(args, "run-dir", "fw bug: missing run-dir", "fw bug"),
                             .json = common::arg_flag(args, "json"),
                             .format = common::arg_output_format(args, "format")};
}

EvalScoreOptions read_eval_score_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return EvalScoreOptions{.run_dir = common::required_text(args, "run-dir", "fw bug: missing run-dir", "fw bug"),
                            .json = common::arg_flag(args, "json"),
                            .no_fail = common::arg_flag(args, "no-fail"),
                            .format = common::arg_output_format(args, "format")};
}

// Root and metrics are read as optional although folding needs them, because rendering with --from
// goes without. The html field compares the raw text, so only the exact word "html" sets it and
// "HTML" does not; it stands beside format, which holds the mapped value. Designated initializers
// have to follow the order of the struct's fields, so a new option goes in at its field's place.
EvalScorecardOptions read_eval_scorecard_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return EvalScorecardOptions{
        .from = common::arg_path_items(args, "from"),
        .root = common::arg_path(args, "root"),
        .metrics = common::arg_path(args, "metrics"),
        .output = common::arg_path(args, "output"),
        .format = common::arg_output_format(args, "format"),
        .html = common::arg_text(args, "format") == "html",
        .no_reasoning = common::arg_flag(args, "no-reasoning"),
        .json = common::arg_flag(args, "json"),
        .no_fail = common::arg_flag(args, "no-fail"),
        .allow_mixed_judges = common::arg_flag(args, "allow-mixed-judges"),
        .allow_mixed_targets = common::arg_flag(args, "allow-mixed-targets"),
        .allow_duplicate_cases = common::arg_flag(args, "allow-duplicate-cases"),
    };
}

}  // namespace plumewise::cli::eval
