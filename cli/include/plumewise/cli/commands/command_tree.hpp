#pragma once

#include <memory>

#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli {

class CliContext;

/// Declares the program's command surface into `builder`: help categories, the built-in
/// namespace `cli`, the self-update release source, the global options, the environment
/// variables and the command groups. The handlers of commands that use the core service get a
/// reference to `context`. Throws the builder's error for the first declaration it refuses.
framework::AppBuilder& build_command_tree(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli
