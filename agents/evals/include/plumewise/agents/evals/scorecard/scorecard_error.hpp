#pragma once

#include <stdexcept>
#include <string>

namespace plumewise::agents::evals::scorecard {

/// A failure of the scorecard command; `what()` is the whole message, beginning with its code.
class ScorecardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A configuration problem of the scorecard command; `what()` is the whole text, beginning
/// "EVAL_SCORECARD_CONFIG: ".
class ScorecardConfigError : public ScorecardError {
public:
    explicit ScorecardConfigError(const std::string& detail);
};

}  // namespace plumewise::agents::evals::scorecard
