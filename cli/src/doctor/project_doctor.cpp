/*
 * Collects what the service knows about its skills directory, scope, embedding settings and
 * repositories, has the doctor rows computed from it, and prints them as text or JSON. Each
 * repository is reduced to its priority and the name of the variable its token comes from, so the
 * inputs carry no token value. The report is complete before the command decides whether to fail.
 */
#include "plumewise/cli/doctor/project_doctor.hpp"

#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/doctor/doctor_report.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/repository/repository_manager.hpp"

namespace plumewise::cli {

namespace {

// A personal-access-token entry that names no variable reads PAT_TOKEN; a bearer entry without
// one names the empty variable, which is never set.
RepositoryCredentialNeed credential_need(const core::manifest::RepositoryDefinition& definition) {
    RepositoryCredentialNeed need{.priority = definition.priority, .token_variable = std::nullopt};
    // Without an auth entry the variable stays nullopt, which differs from the empty name below:
    // the first needs no token, the second needs one that cannot be found.
    if (!definition.auth) return need;
    const bool pat = definition.auth->type == core::manifest::AuthType::Pat;
    need.token_variable = definition.auth->env_var.value_or(pat ? "PAT_TOKEN" : "");
    return need;
}

DoctorInputs inputs_of(const core::PlumewiseService& service, bool global) {
    DoctorInputs inputs{.skills_dir = service.config().storage_path,
                        .global = global,
                        .project_root = service.project_root(),
                        .embedding = service.config().embedding,
                        .repositories = {}};
    // A service without a repository manager leaves the list empty, so the doctor still runs.
    if (const auto& manager = service.repository_manager()) {
        for (const auto& definition : manager->definitions()) inputs.repositories.push_back(credential_need(definition));
    }
    return inputs;
}

void print_report(const std::vector<DoctorRow>& rows, bool json) {
    if (json) {
        print_line(render_doctor_json(rows));
        return;
    }
    for (const std::string& line : render_doctor_text(rows)) print_line(line);
}

}  // namespace

void cli_doctor_command(const CliDoctorOptions& options) {
    const auto service = options.context->service(options.scope.skills_dir, options.scope.global);
    // The environment lookup is passed in as a function, so the row computation receives both its
    // data and its means of testing variables from here.
    const std::vector<DoctorRow> rows = doctor_rows(inputs_of(*service, options.scope.global),
                                                    environment_variable_is_set);
    print_report(rows, options.json);
    // Only the first row, which stands for the skills directory, decides the outcome; failures in
    // later rows are shown but do not throw. Reading it relies on the row list not being empty.
    // Printing comes before this test, so the user gets the whole report along with the error.
    if (rows.front().status == CheckStatus::Fail) {
        throw CliError::config("Skills directory is inaccessible. Fix the skills directory to proceed.");
    }
}

}  // namespace plumewise::cli
