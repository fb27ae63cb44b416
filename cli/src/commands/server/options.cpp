/*
 * Reads the validated arguments of `server serve` into its options record, falling back to
 * `localhost` and 8080, and keeps the port as a 64-bit integer whose range is left to
 * serve_command.
 */
#include "commands/server/options.hpp"

namespace plumewise::cli::server {

ServerServeOptions read_server_serve_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return ServerServeOptions{.host = common::arg_text_or(args, "host", "localhost"),
                              .port = common::arg_integer(args, "port").value_or(8080),
                              .enable_write = common::arg_flag(args, "enable-write"),
                              .scope = common::read_global_scope(input.invocation)};
}

}  // namespace plumewise::cli::server
