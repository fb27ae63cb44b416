#pragma once

#include <stdexcept>

namespace plumewise::agents::evals::run {

/// A failure that ends an eval run or a re-scoring; `what()` is the message the command fails with.
class SuiteRunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace plumewise::agents::evals::run
