/*
 * Builds the framework's serve request from the arguments of `mcp serve` and the global arguments
 * of the invocation.
 */
#include "commands/mcp/options.hpp"

#include "plumewise/framework/mcp/mcp_output_mode.hpp"

namespace plumewise::cli::mcp {

McpServeOptions read_mcp_serve_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    // The fallbacks equal the defaults in serve_spec. The output mode is worked out from the
    // global arguments with an empty set in place of the command's own, and the same global
    // arguments are also kept in the request.
    return McpServeOptions{.transport = common::arg_text_or(args, "transport", "http"),
                           .host = common::arg_text_or(args, "host", "127.0.0.1"),
                           .port = common::arg_text_or(args, "port", "8080"),
                           .path = common::arg_text_or(args, "path", "/mcp"),
                           .enable_write = common::arg_flag(args, "enable-write"),
                           .mode = framework::mcp::mcp_output_mode(common::global_args_of(input.invocation),
                                                                    framework::spec::ValidatedArgs{}),
                           .global_args = common::global_args_of(input.invocation)};
}

}  // namespace plumewise::cli::mcp
