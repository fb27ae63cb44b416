#include "commands/skill/add_global.hpp"

#include "commands/common/global_scope.hpp"
#include "commands/skill/add_origin.hpp"
#include "commands/skill/add_output.hpp"
#include "commands/skill/add_project.hpp"
#include "plumewise/cli/context/cli_context.hpp"

namespace plumewise::cli::skill {

void add_to_global(const SkillAddOptions& options, const core::origin_infer::AddSourceKind& kind,
                   const core::project_apply::GlobalAddSeams& seams) {
    core::service::PlumewiseService& service = *options.context->service(std::nullopt, true);
    core::project_apply::GlobalAddRequest request{
        .origins = {},
        .groups = options.group ? std::vector<std::string>{*options.group} : std::vector<std::string>{},
        .force = options.force,
        .offline = options.offline,
        .dry_run = options.lifecycle.dry_run};
    // One source goes straight to inference: no folder checks, unlike the project add.
    request.origins = options.recursive ? recursive_origins(options)
                                        : std::vector<core::model::Origin>{infer_add_origin(options, kind, *options.context)};

    const std::filesystem::path lock_path = resolve_global_lock_path();
    const core::project_apply::GlobalAddResult result =
        change_call([&] { return core::project_apply::add_global_skills(request, service, lock_path, seams); });
    if (options.lifecycle.dry_run) {
        print_global_add_preview(options, result);
        return;
    }
    print_global_add_applied(options, result, service);
}

}  // namespace plumewise::cli::skill
