/*
 * Turns the SerializeError being handled into a config error; the bare throw needs an active
 * exception, or the program terminates.
 */
#include "commands/eval/eval_call.hpp"

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::cli::eval {

void rethrow_as_config_error() {
    try {
        throw;
    } catch (const foundation::text::SerializeError& failure) {
        throw json_boundary::CliError::config(failure.what());
    }
}

}  // namespace plumewise::cli::eval
