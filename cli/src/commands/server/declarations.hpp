#pragma once

// The `server` group: `server serve` runs the HTTP API server. The handler turns the validated
// arguments and the global options into the body's options record.

#include <memory>

#include "commands/server/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::server {

/// The body: serves the HTTP API until Ctrl-C.
void serve_command(const ServerServeOptions& options);

/// Registers `server serve` under the already declared group `server`.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::server

