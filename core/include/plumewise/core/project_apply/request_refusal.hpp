#pragma once

#include <stdexcept>

namespace plumewise::core::project_apply {

/// A refusal of what the user asked for rather than of the state it met; the command reports it
/// as a validation error.
class RequestRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace plumewise::core::project_apply
