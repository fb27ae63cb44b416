#pragma once

// The `eval` group: evaluation runs, judging, reports and scorecards. Each handler turns the
// validated arguments into the command's options record and hands it to the command's body.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/cli/commands/command_input.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli {

struct EvalValidateOptions {
    std::vector<std::string> agents;
    std::optional<std::string> model;
    bool all = false;
    bool json = false;
    std::optional<OutputFormat> format;
};

struct EvalRunOptions {
    std::vector<std::string> agents;
    bool all = false;
    std::filesystem::path output_dir;
    std::optional<std::string> model;
    std::optional<std::string> case_id;  ///< `--case`
    std::optional<std::string> tag;
    std::optional<std::string> judge_model;
    std::optional<std::int64_t> trials;
    std::optional<double> threshold;
    bool json = false;
    bool no_fail = false;
    bool ci = false;
    bool judge = false;
    bool no_isolation = false;
    std::optional<OutputFormat> format;
};

struct EvalJudgeOptions {
    std::filesystem::path run_dir;
    std::optional<std::string> checks;
    std::optional<std::string> judge_model;
    std::optional<std::int64_t> judge_parallel;
    bool rejudge = false;
    bool ci = false;
    bool json = false;
    bool no_fail = false;
    std::optional<OutputFormat> format;
};

struct EvalReportOptions {
    std::filesystem::path run_dir;
    bool json = false;
    std::optional<OutputFormat> format;
};

struct EvalScoreOptions {
    std::filesystem::path run_dir;
    bool json = false;
    bool no_fail = false;
    std::optional<OutputFormat> format;
};

struct EvalScorecardOptions {
    std::vector<std::filesystem::path> from;
    std::optional<std::filesystem::path> root;
    std::optional<std::filesystem::path> metrics;
    std::optional<std::filesystem::path> output;
    std::optional<OutputFormat> format;
    bool html = false;  ///< `--format html`, which has no OutputFormat
    bool no_reasoning = false;
    bool json = false;
    bool no_fail = false;
    bool allow_mixed_judges = false;
    bool allow_mixed_targets = false;
    bool allow_duplicate_cases = false;
};

// The handlers' reading of the validated arguments.
EvalValidateOptions read_eval_validate_options(const CommandInput& input);
EvalRunOptions read_eval_run_options(const CommandInput& input);
EvalJudgeOptions read_eval_judge_options(const CommandInput& input);
EvalReportOptions read_eval_report_options(const CommandInput& input);
EvalScoreOptions read_eval_score_options(const CommandInput& input);
EvalScorecardOptions read_eval_scorecard_options(const CommandInput& input);

// The bodies, one per command; the evaluation subsystem is not part of this build yet.
void eval_validate_command(const EvalValidateOptions& options);
void eval_run_command(const EvalRunOptions& options);
void eval_judge_command(const EvalJudgeOptions& options);
void eval_report_command(const EvalReportOptions& options);
void eval_score_command(const EvalScoreOptions& options);
void eval_scorecard_command(const EvalScorecardOptions& options);

/// Registers the six commands under the already declared group `eval`.
void declare_eval_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli
