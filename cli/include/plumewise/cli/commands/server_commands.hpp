#pragma once

// The `server` group: `server serve` runs the HTTP API server. The handler turns the validated
// arguments and the global options into the body's options record.

#include <cstdint>
#include <memory>
#include <string>

#include "plumewise/cli/registration/command_scope.hpp"
#include "plumewise/cli/registration/declaration_builders.hpp"
#include "plumewise/framework/app_builder.hpp"

namespace plumewise::cli {

class CliContext;

struct ServerServeOptions {
    std::string host = "localhost";
    std::int64_t port = 8080;
    bool enable_write = false;
    GlobalScope scope;
};

ServerServeOptions server_serve_options(const framework::ValidatedArgs& args, HandlerInputs inputs);

/// The body; the HTTP service is not part of this build yet.
CommandBody serve_command(ServerServeOptions options);

/// Registers `server serve` under the already declared group `server`.
void declare_server_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli
