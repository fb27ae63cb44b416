#pragma once

#include <functional>
#include <memory>

#include "plumewise/cli/registration/command_scope.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::context {
class CliContext;
}  // namespace plumewise::cli::context

namespace plumewise::cli::registration {

/// Turns a command's validated arguments into its body with the options bound. It never fails on
/// user input: the body checks the values. `context` is null unless the command uses the service.
using BodyFactory = std::function<CommandBody(const framework::spec::ValidatedArgs& args, framework::command::RunContext& invocation,
                                              const std::shared_ptr<context::CliContext>& context)>;

/// One product command as the command tree declares it.
struct CommandDeclaration {
    framework::command::CommandPath path;
    framework::spec::CommandSpec spec;
    bool uses_service = false;  ///< the handler carries the shared command context to the body
    BodyFactory make_body;
};

/// Registers the command with a handler that builds its body and runs it through the command
/// scope, behind the managed gate when the path is gated. Throws the builder's AppError.
void register_command(framework::app::AppBuilder& builder, CommandDeclaration declaration,
                      const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::registration
