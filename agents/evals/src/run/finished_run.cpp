/*
 * Loads the summary of a finished run and turns the ways it can be unusable into an EvalError:
 * folder missing, summary unreadable, or no cases. Two readers share the loading step and differ
 * in how strictly they treat an empty case list.
 */
#include "plumewise/agents/evals/run/finished_run.hpp"

#include <system_error>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/errors/eval_error.hpp"

namespace plumewise::agents::evals::run {

using errors::EvalError;

namespace fs = std::filesystem;

namespace {

artifacts::SummaryResult read_existing_summary(const fs::path& run_dir) {
    std::error_code error;
    // The status is taken without following links, so a dangling link passes this test and fails
    // on the read instead.
    if (!fs::exists(fs::symlink_status(run_dir, error))) {
        throw EvalError::finished_run_missing(run_dir);
    }
    try {
        return artifacts::read_summary_json(run_dir);
    } catch (const artifacts::ArtifactError& failure) {
        throw EvalError::finished_summary_unreadable(failure.what());
    }
}

}  // namespace

artifacts::SummaryResult read_finished_run(const fs::path& run_dir, std::string_view purpose) {
    artifacts::SummaryResult summary = read_existing_summary(run_dir);
    if (summary.cases.empty()) {
        throw EvalError::finished_run_empty(run_dir, purpose);
    }
    return summary;
}

artifacts::SummaryResult read_reported_run(const fs::path& run_dir) {
    artifacts::SummaryResult summary = read_existing_summary(run_dir);
    // A summary that counts cases but lists none is still accepted for reporting, unlike in
    // read_finished_run.
    if (summary.total_cases == 0 && summary.cases.empty()) {
        throw EvalError::finished_run_empty(run_dir, "report");
    }
    return summary;
}

}  // namespace plumewise::agents::evals::run
