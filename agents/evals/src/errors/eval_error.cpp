#include "plumewise/agents/evals/errors/eval_error.hpp"

namespace plumewise::agents::evals::errors {

EvalError EvalError::trace_decode(const std::string& reason) { return {Kind::TraceDecode, reason}; }

EvalError EvalError::trace_encode(const std::string& reason) { return {Kind::TraceEncode, reason}; }

EvalError EvalError::template_problem(const std::string& problem) { return {Kind::Template, problem}; }

EvalError EvalError::view_value(const std::string& reason) { return {Kind::ViewValue, reason}; }

EvalError EvalError::suite_run(const std::string& message) { return {Kind::SuiteRun, message}; }

EvalError EvalError::scorecard(const std::string& message) { return {Kind::Scorecard, message}; }

EvalError EvalError::scorecard_config(const std::string& detail) {
    return {Kind::ScorecardConfig, "EVAL_SCORECARD_CONFIG: " + detail};
}

}  // namespace plumewise::agents::evals::errors
