/*
 * Turns a filesystem exception into an OptimizeError by passing its error code and the trainer's
 * description to another io overload.
 */
#include "plumewise/agents/skillopt/runs/optimize_error.hpp"

#include "plumewise/agents/skillopt/training/trainer.hpp"

namespace plumewise::agents::skillopt::runs {

OptimizeError OptimizeError::io(const std::filesystem::filesystem_error& error) {
    return io(error.code(), training::describe_io_error(error));
}

}  // namespace plumewise::agents::skillopt::runs
