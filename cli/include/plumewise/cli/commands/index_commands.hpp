#pragma once

// The `index` group: `index rebuild` reindexes the vector index of semantic search. The handler
// turns the validated arguments and the global options into the body's options record.

#include <memory>

#include "plumewise/cli/commands/index_options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli {

/// The body; the index and search subsystem is not part of this build yet.
void index_rebuild_main_body(const IndexRebuildOptions& options);

/// Registers `index rebuild` under the already declared group `index`.
void declare_index_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli

