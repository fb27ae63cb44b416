/*
 * Adds SOURCE to the project around the current folder. The request and the hooks come from the
 * same builders that add_from_source uses, and the core call runs inside source_add_call. The
 * resulting targets are then printed by the recursive or the single printer, depending on
 * --recursive.
 */
#include "commands/skill/add_project.hpp"

#include <vector>

#include "commands/skill/add_output.hpp"
#include "commands/skill/add_source.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"

namespace plumewise::cli::skill {

void add_to_project(const SkillAddOptions& options, const core::origin_infer::AddSourceKind& kind,
                    const core::project_apply::AddSeams& seams) {
    core::service::PlumewiseService& service = *options.context->service(options.scope.skills_dir, options.scope.global);
    const std::vector<core::project_apply::ProjectAddTarget> targets = source_add_call([&] {
        return core::project_apply::add_source_to_project(source_add_request(options, kind), config::current_directory(),
                                                          service, source_add_hooks(options), seams);
    });
    if (options.recursive) {
        print_recursive_add(options, targets, service);
        return;
    }
    // Without --recursive only the last target is reported, and back() needs the list to hold at
    // least one.
    print_single_add(options, targets.back(), service);
}

}  // namespace plumewise::cli::skill
