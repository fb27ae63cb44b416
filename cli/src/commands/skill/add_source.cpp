/*
 * Carries one `skill add` from options to output. source_add_request copies the options into the
 * core's request, source_add_hooks supplies the checks and lookups that belong to the command
 * line, and add_from_source hands both to the core and picks a printer from what the report holds.
 * The service is opened through a callback, so the core decides when that happens.
 */
#include "commands/skill/add_source.hpp"

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "commands/common/global_scope.hpp"
#include "commands/skill/add_output.hpp"
#include "commands/skill/skill_folder_validation.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::skill {

core::project_apply::SourceAddRequest source_add_request(const SkillAddOptions& options,
                                                         const core::origin_infer::AddSourceKind& kind) {
    // `explicit_type` records only that --source-type was given, since its effect is already in
    // `kind`. --group yields a list of one or none. --offline sets `skip` just as --no-reindex
    // does.
    return {.kind = kind,
            .flags = {.explicit_type = options.source_type.has_value(),
                      .repository = options.repository,
                      .branch = options.branch,
                      .tag = options.tag,
                      .editable = options.editable,
                      .offline = options.offline},
            .recursive = options.recursive,
            .groups = options.group ? std::vector<std::string>{*options.group} : std::vector<std::string>{},
            .force = options.force,
            .dry_run = options.lifecycle.dry_run,
            .global = options.scope.global,
            .reindex = {.reindex = options.lifecycle.reindex,
                        .skip = options.lifecycle.no_reindex || options.offline,
                        .auto_reindex = config::auto_reindex_enabled()}};
}

core::project_apply::SourceAddHooks source_add_hooks(const SkillAddOptions& options) {
    // A recursive add checks many folders: each refusal names its own.
    const FolderNamed named = options.recursive ? FolderNamed::Always : FolderNamed::OnReadFailure;
    // `named` is captured by value because it is a local and the hooks are used after this
    // function has returned.
    return {.check_skill_folder = [named](const std::filesystem::path& folder) { validate_skill_folder(folder, named); },
            .found_skill_folders =
                [&options](std::size_t count) {
                    // `options` is captured by reference, so it must outlive the returned hooks.
                    // JSON mode stays silent because an extra text line would break the single
                    // document on the output.
                    if (options.lifecycle.json) return;
                    output::print_line("Found " + std::to_string(count) + " skill(s) in directory " + options.source);
                },
            .configured_repositories = [] { return config::load_repository_definitions(); },
            .global_lock_path = [] { return common::resolve_global_lock_path(); },
            .start_dir = [] { return config::current_directory(); }};
}

void add_from_source(const SkillAddOptions& options, const core::origin_infer::AddSourceKind& kind,
                     const core::project_apply::SourceAddSeams& seams) {
    // Declared outside the callback so that the service, once opened, stays alive through the add
    // and the printing below.
    std::shared_ptr<core::service::PlumewiseService> service;
    const auto open_service = [&]() -> core::service::PlumewiseService& {
        service = options.context->service(options.scope.skills_dir, options.scope.global);
        return *service;
    };
    const core::project_apply::SourceAddReport report =
        core::project_apply::add_source(source_add_request(options, kind), open_service, source_add_hooks(options), seams);
    // The variant in the report decides between global and project output, not the --global
    // option. A preview is printed without a reindex; an applied add passes on the one from the
    // report.
    if (const auto* global = std::get_if<core::project_apply::GlobalAddResult>(&report.added)) {
        if (options.lifecycle.dry_run) return print_global_add_preview(options, *global);
        return print_global_add_applied(options, *global, report.reindex);
    }
    const auto& targets = std::get<std::vector<core::project_apply::ProjectAddTarget>>(report.added);
    if (options.recursive) return print_recursive_add(options, targets, report.reindex);
    // Relies on two things from the core: open_service was called, since `service` is null until
    // then, and the list holds at least one target.
    print_single_add(options, targets.back(), *service, report.reindex);
}

}  // namespace plumewise::cli::skill
