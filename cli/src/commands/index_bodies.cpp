#include "plumewise/cli/commands/index_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

// Stand-in until the index and search subsystem rebuilds the index.
void index_rebuild_main_body(const IndexRebuildOptions&) { unavailable_body("index rebuild")(); }

}  // namespace plumewise::cli
