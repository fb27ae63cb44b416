/*
 * Copies the global scope, three flags and the shared context into the record that the rebuild
 * body takes.
 */
#include "commands/index/options.hpp"

namespace plumewise::cli::index {

IndexRebuildOptions read_index_rebuild_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    // Both progress flags are passed on as given; rebuild_index refuses the pair when both are
    // set.
    return IndexRebuildOptions{.scope = common::read_global_scope(input.invocation),
                               .force = common::arg_flag(args, "force"),
                               .progress = common::arg_flag(args, "progress"),
                               .no_progress = common::arg_flag(args, "no-progress"),
                               .context = input.context};
}

}  // namespace plumewise::cli::index
