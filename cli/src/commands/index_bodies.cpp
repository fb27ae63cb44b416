#include "plumewise/cli/commands/index_commands.hpp"
#include "plumewise/cli/commands/index_rebuild_command.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"

namespace plumewise::cli {

// --skills-dir names the folder to walk: its rows go into the scope's own index, not into one
// beside that folder. Outside a project there is no such index, and the folder stands in.
void index_rebuild_main_body(const IndexRebuildOptions& options) {
    const GlobalScope& scope = options.scope;
    const bool own_index =
        scope.skills_dir && (scope.global || core::manifest::find_project_manifest_upwards(current_directory()).found);
    if (own_index) require_existing_skills_dir(*scope.skills_dir);
    const std::shared_ptr<core::service::PlumewiseService> service =
        options.context->service(own_index ? std::nullopt : scope.skills_dir, scope.global);
    index_rebuild_command(options, *service);
}

}  // namespace plumewise::cli
