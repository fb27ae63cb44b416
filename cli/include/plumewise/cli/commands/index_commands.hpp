#pragma once

// The `index` group: `index rebuild` reindexes the vector index of semantic search. The handler
// turns the validated arguments and the global options into the body's options record.

#include <memory>

#include "plumewise/cli/commands/index_options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli {

/// Gets the shared service, then runs index_rebuild_command.
void index_rebuild_main_body(const IndexRebuildOptions& options);

/// Registers `index rebuild` under the already declared group `index`.
void declare_index_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli

