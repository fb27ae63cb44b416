/*
 * Carries the arguments of the eval commands as plain values, one record per command. A reader
 * builds the record from the CommandInput, and the command's handler takes it by const reference
 * and passes its fields on. Optional fields keep "not given" apart from a given value, so an
 * absent threshold differs from 0.0, while flags start as false.
 */
#pragma once

// The options records of the `eval` commands and how their handlers read them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/common/command_input.hpp"

namespace plumewise::cli::eval {

struct EvalValidateOptions {
    std::vector<std::string> agents;
    std::optional<std::string> model;
    bool all = false;
    bool json = false;
    std::optional<output::OutputFormat> format;
};

struct EvalRunOptions {
    std::vector<std::string> agents;
    bool all = false;
    // A plain path rather than an optional: left unset it is empty, and the run's plan input
    // receives it as it stands.
    std::filesystem::path output_dir;
    std::optional<std::string> model;
    std::optional<std::string> case_id;  ///< `--case`
    std::optional<std::string> tag;
    std::optional<std::string> judge_model;
    std::optional<std::int64_t> trials;
    std::optional<double> threshold;
    bool json = false;
    // Handed to suite_run_failure with the result; it has no say over a judge failure, which is
    // rethrown before that call.
    bool no_fail = false;
    bool ci = false;
    bool judge = false;
    bool no_isolation = false;
    std::optional<output::OutputFormat> format;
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
    std::optional<output::OutputFormat> format;
};

struct EvalReportOptions {
    std::filesystem::path run_dir;
    bool json = false;
    std::optional<output::OutputFormat> format;
};

struct EvalScoreOptions {
    std::filesystem::path run_dir;
    bool json = false;
    bool no_fail = false;
    std::optional<output::OutputFormat> format;
};

struct EvalScorecardOptions {
    // One or more entries switch the command to rendering saved scorecards; empty means a fresh
    // build, which then needs both root and metrics.
    std::vector<std::filesystem::path> from;
    std::optional<std::filesystem::path> root;
    std::optional<std::filesystem::path> metrics;
    // On a fresh build this is accepted only together with html; the other formats reject it.
    std::optional<std::filesystem::path> output;
    std::optional<output::OutputFormat> format;
    bool html = false;  ///< `--format html`, which has no OutputFormat
    bool no_reasoning = false;
    bool json = false;
    bool no_fail = false;
    bool allow_mixed_judges = false;
    bool allow_mixed_targets = false;
    bool allow_duplicate_cases = false;
};

// The handlers' reading of the validated arguments.
EvalValidateOptions read_eval_validate_options(const common::CommandInput& input);
EvalRunOptions read_eval_run_options(const common::CommandInput& input);
EvalJudgeOptions read_eval_judge_options(const common::CommandInput& input);
EvalReportOptions read_eval_report_options(const common::CommandInput& input);
EvalScoreOptions read_eval_score_options(const common::CommandInput& input);
EvalScorecardOptions read_eval_scorecard_options(const common::CommandInput& input);

}  // namespace plumewise::cli::eval
