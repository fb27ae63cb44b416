// `skill list`: the option checks in their fixed order, the core's listing, the rows rendered.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "commands/skill/declarations.hpp"
#include "commands/skill/list_output.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/skill_listing/skill_list.hpp"

namespace plumewise::cli::skill {

// Only the --global with --skills-dir conflict is judged before any service work; the other option
// checks run inside the callback handed to the core.
void skill_list_command(const SkillListOptions& options) {
    if (options.scope.global && options.scope.skills_dir) {
        throw std::runtime_error("--global and --skills-dir cannot be combined");
    }
    // Stays empty until open_service runs, so the dereference at rendering relies on
    // list_installed_skills having called the callback before it returned.
    std::optional<output::OutputFormat> format;
    // The format and the filters are checked once the service has started, as they always were.
    const auto open_service = [&] {
        // Starting the service comes first: if both the service and --format are bad, the
        // service's error is the one reported.
        std::shared_ptr<core::service::PlumewiseService> service =
            options.context->service(options.scope.skills_dir, options.scope.global);
        format = output::resolve_output_format(options.format, options.json);
        if (options.only && options.without) {
            throw json_boundary::CliError::validation("--only and --without cannot be used together");
        }
        return service;
    };
    const core::skill_listing::SkillListOutcome outcome = core::skill_listing::list_installed_skills(
        {.global = options.scope.global,
         .check = options.check,
         .only = options.only,
         .without = options.without,
         .current_directory = config::current_directory(),
         .open_service = open_service});
    // Rendering finishes before anything is printed, so a row that cannot be written as JSON gives
    // a config error and no partial output.
    std::string text;
    try {
        text = render_skill_list(outcome.rows, *format, options.details);
    } catch (const std::exception& error) {
        throw json_boundary::CliError::config(error.what());
    }
    // The rows go out before the check failure is thrown, so a failing --check still shows the
    // list it judged.
    output::print_line(text);
    if (outcome.check_failure) throw json_boundary::CliError::config(*outcome.check_failure);
}

}  // namespace plumewise::cli::skill
