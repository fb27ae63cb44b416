#include "plumewise/cli/commands/index_commands.hpp"
#include "plumewise/cli/commands/index_rebuild_command.hpp"
#include "plumewise/cli/context/cli_context.hpp"

namespace plumewise::cli {

void index_rebuild_main_body(const IndexRebuildOptions& options) {
    const std::shared_ptr<core::service::PlumewiseService> service =
        options.context->service(options.scope.skills_dir, options.scope.global);
    index_rebuild_command(options, *service);
}

}  // namespace plumewise::cli
