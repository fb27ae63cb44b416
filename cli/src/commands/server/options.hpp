#pragma once

// The options records of the `server` commands and how their handlers read them.

#include <cstdint>
#include <memory>
#include <string>

#include "commands/common/command_input.hpp"

namespace plumewise::cli::server {

struct ServerServeOptions {
    std::string host = "localhost";
    std::int64_t port = 8080;
    bool enable_write = false;
    common::GlobalScope scope;
};

ServerServeOptions read_server_serve_options(const common::CommandInput& input);

}  // namespace plumewise::cli::server
