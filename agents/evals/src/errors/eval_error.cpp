#include "plumewise/agents/evals/errors/eval_error.hpp"

namespace plumewise::agents::evals::errors {

EvalError EvalError::trace_decode(const std::string& reason) { return {Kind::TraceDecode, reason}; }

EvalError EvalError::trace_encode(const std::string& reason) { return {Kind::TraceEncode, reason}; }

EvalError EvalError::template_problem(const std::string& problem) { return {Kind::Template, problem}; }

EvalError EvalError::view_value(const std::string& reason) { return {Kind::ViewValue, reason}; }

namespace {

constexpr std::string_view kCorrupt = "EVAL_ARTIFACTS_CORRUPT: ";

std::string str(std::string_view text) { return std::string(text); }

}  // namespace

EvalError EvalError::output_dir_unmade(const std::filesystem::path& path, const std::string& error) {
    return {Kind::SuiteRun, "Failed to create output directory '" + path.string() + "': " + error};
}

EvalError EvalError::run_dir_unmade(const std::filesystem::path& path, const std::string& error) {
    return {Kind::SuiteRun, "Failed to create run directory '" + path.string() + "': " + error};
}

EvalError EvalError::agent_unavailable(std::string_view runtime) {
    return {Kind::SuiteRun, "EVAL_AGENT_UNAVAILABLE: Agent '" + str(runtime) + "' is not available. Install it first."};
}

EvalError EvalError::judged_summary_unreadable(const std::string& reason) {
    return {Kind::SuiteRun, str(kCorrupt) + "failed to re-read summary.json after judging: " + reason};
}

EvalError EvalError::finished_run_missing(const std::filesystem::path& path) {
    return {Kind::SuiteRun, str(kCorrupt) + "Run directory does not exist: " + path.string()};
}

EvalError EvalError::finished_summary_unreadable(const std::string& reason) {
    return {Kind::SuiteRun, str(kCorrupt) + "Failed to read summary.json: " + reason};
}

EvalError EvalError::finished_run_empty(const std::filesystem::path& path, std::string_view purpose) {
    return {Kind::SuiteRun, "EVAL_EMPTY_SUITE: summary.json in '" + path.string() +
                                "' contains zero cases \u2014 nothing to " + str(purpose)};
}

EvalError EvalError::no_recorded_checks() {
    return {Kind::SuiteRun, str(kCorrupt) + "summary.json lacks checks_path - cannot re-score"};
}

EvalError EvalError::recorded_checks_missing(const std::filesystem::path& path) {
    return {Kind::SuiteRun, str(kCorrupt) + "checks_path '" + path.string() + "' does not exist"};
}

EvalError EvalError::scorecard(const std::string& message) { return {Kind::Scorecard, message}; }

EvalError EvalError::scorecard_config(const std::string& detail) {
    return {Kind::ScorecardConfig, "EVAL_SCORECARD_CONFIG: " + detail};
}

}  // namespace plumewise::agents::evals::errors
