#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plumewise::cli::eval {

/// What the judge summary lines show of a judge run; the judge run fills it.
struct JudgeRunReport {
    std::vector<std::string> judges;
    std::uint32_t judged = 0;
    std::uint32_t skipped_cached = 0;
    std::uint32_t skipped_error_trials = 0;
    std::uint32_t errors = 0;
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t total_tokens = 0;
};

/// Prints the three summary lines of a judge run: judges, counts, tokens.
void print_judge_run_summary(const JudgeRunReport& report);

}  // namespace plumewise::cli::eval
