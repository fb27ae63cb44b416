#pragma once

#include <stdexcept>

namespace plumewise::agents::evals::errors {

/// The base of the evaluation engine's named errors (settings, selection, suite, checks,
/// artifacts, judging, judgments files, runs and scorecards). `what()` is the display text; a
/// command ends with it as a configuration error.
class EvalFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace plumewise::agents::evals::errors
