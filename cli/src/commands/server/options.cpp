#include "commands/server/options.hpp"

namespace plumewise::cli::server {

ServerServeOptions read_server_serve_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return ServerServeOptions{.host = arg_text_or(args, "host", "localhost"),
                              .port = arg_integer(args, "port").value_or(8080),
                              .enable_write = arg_flag(args, "enable-write"),
                              .scope = read_global_scope(input.invocation)};
}

}  // namespace plumewise::cli::server
