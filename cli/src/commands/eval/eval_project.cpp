/*
 * Finds the project around the current folder and loads what eval commands need from it: the
 * manifest leads to the settings, and the settings lead to the suite and the checks file. Loading
 * goes through eval_call, which hands a failure to rethrow_as_config_error, so callers see one
 * error type with the engine's own text.
 */
#include "commands/eval/eval_project.hpp"

#include <system_error>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/checks/load_checks.hpp"
#include "plumewise/agents/evals/run/suite_run_error.hpp"
#include "plumewise/agents/evals/settings/runtime_selection.hpp"
#include "plumewise/agents/evals/suite/cases_csv.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/manifest/project_location.hpp"

namespace plumewise::cli::eval {

namespace fs = std::filesystem;
namespace evals = agents::evals;

EvalProject find_eval_project() {
    const core::manifest::ProjectLocation project = core::manifest::locate_project(
        current_directory(), "EVAL_CONFIG_MISSING: No skill-project.toml found. Run 'plumewise project init' first.");
    return {project.manifest.path, project.root};
}

// Call it only while an exception is being handled: the bare throw raises that exception again so
// the list can match its type. A type not listed leaves unchanged, so a new engine error needs its
// own entry.
void rethrow_as_config_error() {
    try {
        throw;
    } catch (const evals::settings::EvalConfigError& failure) {
        throw CliError::config(failure.what());
    } catch (const evals::settings::RuntimeSelectionError& failure) {
        throw CliError::config(failure.what());
    } catch (const evals::suite::CasesCsvError& failure) {
        throw CliError::config(failure.what());
    } catch (const evals::checks::ChecksLoadError& failure) {
        throw CliError::config(failure.what());
    } catch (const evals::artifacts::ArtifactError& failure) {
        throw CliError::config(failure.what());
    } catch (const evals::run::SuiteRunError& failure) {
        throw CliError::config(failure.what());
    }
}

std::optional<evals::settings::RuntimeSelection> select_runtimes(const std::vector<std::string>& agents, bool all,
                                                                 const std::function<bool()>& missing_allowed) {
    try {
        return evals::settings::select_eval_runtimes(agents, all);
    } catch (const evals::settings::RuntimeSelectionError& failure) {
        // The order matters: missing_allowed is asked only for an unknown id, so other selection
        // errors end here without it being called.
        if (failure.kind() != evals::settings::RuntimeSelectionError::Kind::UnknownId || !missing_allowed()) {
            throw CliError::config(failure.what());
        }
    }
    // The second try passes true to accept a missing runtime. It stands outside the try block, so
    // a failure now is final.
    return eval_call([&] { return evals::settings::select_eval_runtimes(agents, all, {}, true); });
}

evals::settings::EvalConfig load_project_settings(const EvalProject& project) {
    return eval_call([&] { return evals::settings::load_eval_config(project.manifest, project.root); });
}

std::vector<evals::suite::EvalCase> load_suite(const evals::settings::EvalConfig& config) {
    return eval_call([&] { return evals::suite::parse_cases_csv(config.prompts_path); });
}

std::optional<evals::checks::ChecksFile> load_existing_checks_file(const evals::settings::EvalConfig& config) {
    std::error_code error;
    // With the error_code form a path that cannot be examined counts as absent instead of
    // throwing.
    if (!config.checks_path || !fs::exists(*config.checks_path, error)) return std::nullopt;
    return eval_call([&] { return evals::checks::load_checks_file(*config.checks_path); });
}

}  // namespace plumewise::cli::eval
