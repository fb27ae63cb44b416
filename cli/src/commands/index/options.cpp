#include "commands/index/options.hpp"

namespace plumewise::cli::index {

IndexRebuildOptions read_index_rebuild_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return IndexRebuildOptions{.scope = read_global_scope(input.invocation),
                               .force = arg_flag(args, "force"),
                               .progress = arg_flag(args, "progress"),
                               .no_progress = arg_flag(args, "no-progress"),
                               .context = input.context};
}

}  // namespace plumewise::cli::index
