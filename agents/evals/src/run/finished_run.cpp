#include "plumewise/agents/evals/run/finished_run.hpp"

#include <system_error>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/errors/eval_error.hpp"

namespace plumewise::agents::evals::run {

using errors::EvalError;

namespace fs = std::filesystem;

artifacts::SummaryResult read_finished_run(const fs::path& run_dir, std::string_view purpose) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(run_dir, error))) {
        throw EvalError::suite_run("EVAL_ARTIFACTS_CORRUPT: Run directory does not exist: " + run_dir.string());
    }
    artifacts::SummaryResult summary;
    try {
        summary = artifacts::read_summary_json(run_dir);
    } catch (const artifacts::ArtifactError& failure) {
        throw EvalError::suite_run(std::string("EVAL_ARTIFACTS_CORRUPT: Failed to read summary.json: ") +
                                   failure.what());
    }
    if (summary.cases.empty()) {
        throw EvalError::suite_run("EVAL_EMPTY_SUITE: summary.json in '" + run_dir.string() +
                                   "' contains zero cases \u2014 nothing to " + std::string(purpose));
    }
    return summary;
}

}  // namespace plumewise::agents::evals::run
