#include "commands/mcp/options.hpp"

#include "plumewise/framework/mcp/mcp_output_mode.hpp"

namespace plumewise::cli::mcp {

McpServeOptions read_mcp_serve_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return McpServeOptions{.transport = arg_text_or(args, "transport", "http"),
                           .host = arg_text_or(args, "host", "127.0.0.1"),
                           .port = arg_text_or(args, "port", "8080"),
                           .path = arg_text_or(args, "path", "/mcp"),
                           .enable_write = arg_flag(args, "enable-write"),
                           .mode = framework::mcp::mcp_output_mode(global_args_of(input.invocation),
                                                                    framework::spec::ValidatedArgs{})};
}

}  // namespace plumewise::cli::mcp
