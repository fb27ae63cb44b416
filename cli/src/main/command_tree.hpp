#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::context {
class CliContext;
}  // namespace plumewise::cli::context

namespace plumewise::cli::main {

/// Declares the program's command surface into `builder`: help categories, the built-in
/// namespace `cli`, the self-update release source, the global options, the environment
/// variables and the command groups. The handlers of commands that use the core service get a
/// reference to `context`. Throws the builder's error for the first declaration it refuses.
framework::app::AppBuilder& build_command_tree(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);
/// The same with only the commands the command line `args` (program name first) can reach: none
/// for the top-level help and the version, a group's own for a group named first; updates must be
/// signed with `release_public_key` (a minisign key line) unless it is empty.
framework::app::AppBuilder& build_command_tree(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context,
                                               const std::vector<std::string>& args, std::string_view release_public_key);

}  // namespace plumewise::cli::main
