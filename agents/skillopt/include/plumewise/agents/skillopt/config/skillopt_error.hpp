#pragma once

#include <stdexcept>

namespace plumewise::agents::skillopt::config {

/// A refusal of the optimisation library or its input files; `what()` is the display text with
/// its SKILLOPT_ code.
class SkilloptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace plumewise::agents::skillopt::config
