#pragma once

#include "plumewise/agents/evals/errors/eval_error.hpp"

namespace plumewise::agents::evals::run {

/// The engine's error under the name the eval commands' pre-flight still catches it by; a run's
/// failures are its SuiteRun kind.
using SuiteRunError = errors::EvalError;

}  // namespace plumewise::agents::evals::run
