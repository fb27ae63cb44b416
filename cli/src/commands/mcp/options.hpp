#pragma once

// The options records of the `mcp` commands and how their handlers read them.

#include <memory>
#include <string>

#include "commands/common/command_input.hpp"

namespace plumewise::cli::mcp {

struct McpServeOptions {
    std::string transport = "http";
    std::string host = "127.0.0.1";
    std::string port = "8080";  ///< text: the body checks it
    std::string path = "/mcp";
    bool enable_write = false;
    bool quiet = false;
    bool json = false;
};

McpServeOptions read_mcp_serve_options(const CommandInput& input);

}  // namespace plumewise::cli::mcp
