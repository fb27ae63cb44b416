#include "commands/skill/add_source.hpp"

#include <string>

#include "commands/common/global_scope.hpp"
#include "commands/skill/skill_folder_validation.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::skill {

core::project_apply::SourceAddRequest source_add_request(const SkillAddOptions& options,
                                                         const core::origin_infer::AddSourceKind& kind) {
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
            .dry_run = options.lifecycle.dry_run};
}

core::project_apply::SourceAddHooks source_add_hooks(const SkillAddOptions& options) {
    return {.check_skill_folder = [](const std::filesystem::path& folder) { validate_skill_folder(folder); },
            .found_skill_folders =
                [&options](std::size_t count) {
                    if (options.lifecycle.json) return;
                    output::print_line("Found " + std::to_string(count) + " skill(s) in directory " + options.source);
                },
            .configured_repositories = [] { return config::load_repository_definitions(); },
            .global_lock_path = [] { return common::resolve_global_lock_path(); }};
}

json_boundary::CliError cli_error_of(const core::origin_infer::AddSourceError& error) {
    using Kind = core::origin_infer::AddSourceError::Kind;
    switch (error.kind()) {
        case Kind::InvalidSource:
            return json_boundary::CliError::invalid_source(error.what());
        case Kind::Config:
            return json_boundary::CliError::config(error.what());
        case Kind::Validation:
            return json_boundary::CliError::validation(error.what());
        case Kind::Io:
            return json_boundary::CliError::io(*error.io_error());
    }
    return json_boundary::CliError::config(error.what());
}

}  // namespace plumewise::cli::skill
