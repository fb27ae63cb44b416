#pragma once

// The `index` group: `index rebuild` reindexes the vector index of semantic search. The handler
// turns the validated arguments and the global options into the body's options record.

#include <memory>

#include "commands/index/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::index {

/// Registers `index rebuild` under the already declared group `index`.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::index

