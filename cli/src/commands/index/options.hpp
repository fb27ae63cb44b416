#pragma once

// The options records of the `index` commands and how their handlers read them.

#include <memory>
#include <optional>

#include "commands/common/command_input.hpp"

namespace plumewise::cli::index {

struct IndexRebuildOptions {
    common::GlobalScope scope;
    bool force = false;
    bool progress = false;
    bool no_progress = false;
    std::shared_ptr<context::CliContext> context;
};

IndexRebuildOptions read_index_rebuild_options(const common::CommandInput& input);

}  // namespace plumewise::cli::index
