/*
 * Words a filesystem error through the agent hooks' describe_file_error, so both give the same
 * text.
 */
#include "plumewise/agents/skillopt/training/trainer.hpp"

#include "plumewise/agents/sdk/hooks/settings_writer.hpp"

namespace plumewise::agents::skillopt::training {

std::string describe_io_error(const std::filesystem::filesystem_error& error) {
    return sdk::hooks::describe_file_error(error);
}

}  // namespace plumewise::agents::skillopt::training
