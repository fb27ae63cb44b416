/*
 * Runs the doctor command: it gathers facts from the service, turns them into rows, adds a row for
 * each finding of the framework's checks and prints the lot. The skills directory row decides
 * whether the command fails, and it does so after printing, so the user sees the full report
 * either way.
 */
#include "commands/cli/doctor.hpp"

#include <algorithm>
#include <cstdint>

#include "plumewise/cli/context/cli_context.hpp"
#include "commands/cli/doctor_rows.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/framework/doctor/doctor_run.hpp"

namespace plumewise::cli::cli {

namespace {

// A credential command names no variable; a negative priority sorts as the lowest.
RepositoryCredentialNeed credential_need(const core::repository::RepositoryDefinition& definition) {
    RepositoryCredentialNeed need{.priority = core::manifest::nonnegative_priority(definition),
                                  .token_variable = std::nullopt};
    // A repository without auth leaves the variable empty too, and the credentials row later
    // passes over such entries.
    if (definition.auth && definition.auth->type != core::repository::RepositoryAuthType::Command) {
        need.token_variable = core::manifest::token_variable(*definition.auth);
    }
    return need;
}

DoctorInputs inputs_of(const core::service::PlumewiseService& service, bool global) {
    DoctorInputs inputs{.skills_dir = service.config().storage_path,
                        .global = global,
                        .project_root = service.project_root(),
                        .embedding = service.config().embedding,
                        .repositories = {}};
    // Without a repository manager the list stays empty, which the credentials row reports as a
    // pass.
    if (const auto& manager = service.repository_manager()) {
        for (const auto& [name, definition] : manager->definitions()) {
            inputs.repositories.push_back(credential_need(definition));
        }
    }
    return inputs;
}

CheckStatus status_of(framework::doctor::Severity severity) {
    switch (severity) {
        case framework::doctor::Severity::Ok: return CheckStatus::Pass;
        case framework::doctor::Severity::Warning: return CheckStatus::Warn;
        case framework::doctor::Severity::Error: return CheckStatus::Fail;
        case framework::doctor::Severity::Skipped: return CheckStatus::Skip;
    }
    // Reached when the value matches none of the cases. It counts as a failure, so an unknown
    // severity is not shown as a pass.
    return CheckStatus::Fail;
}

// The doctor's rows have no field for what to do, so it follows the finding's message.
DoctorRow install_row(const framework::doctor::DoctorFinding& finding) {
    std::string message = finding.message;
    // The message "X" with the remediation "Y" becomes "X — Y"; without a remediation it stays as
    // it is.
    if (finding.remediation) message += " \u2014 " + *finding.remediation;
    return {finding.check_id, status_of(finding.severity), std::move(message)};
}

void print_report(const std::vector<DoctorRow>& rows, bool json) {
    if (json) {
        output::print_line(render_doctor_json(rows));
        return;
    }
    for (const std::string& line : render_doctor_text(rows)) output::print_line(line);
}

}  // namespace

void cli_doctor_command(const CliDoctorOptions& options) {
    const auto service = options.context->service(options.scope.skills_dir, options.scope.global);
    std::vector<DoctorRow> rows = doctor_rows(inputs_of(*service, options.scope.global), environment_variable_is_set);
    // These rows go after the product's own, which keeps the skills directory row at the front for
    // the test below.
    for (const framework::doctor::DoctorFinding& finding : framework::doctor::run_doctor_checks(options.context->doctor_checks())) {
        rows.push_back(install_row(finding));
    }
    print_report(rows, options.json);
    // Relies on doctor_rows putting the skills directory row first, which also means the list is
    // not empty. A failed install check further down shows as [FAIL] but does not raise this
    // error.
    if (rows.front().status == CheckStatus::Fail) {
        throw json_boundary::CliError::config("Skills directory is inaccessible. Fix the skills directory to proceed.");
    }
}

}  // namespace plumewise::cli::cli
