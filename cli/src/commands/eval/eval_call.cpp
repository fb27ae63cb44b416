#include "commands/eval/eval_call.hpp"

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/checks/load_checks.hpp"
#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/agents/evals/judge/judge_run_error.hpp"
#include "plumewise/agents/evals/judge/judgments_file.hpp"
#include "plumewise/agents/evals/settings/eval_settings.hpp"
#include "plumewise/agents/evals/settings/runtime_selection.hpp"
#include "plumewise/agents/evals/suite/cases_csv.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::cli::eval {

namespace evals = agents::evals;

void rethrow_as_config_error() {
    try {
        throw;
    } catch (const evals::settings::EvalConfigError& failure) {
        throw json_boundary::CliError::config(failure.what());
    } catch (const evals::settings::RuntimeSelectionError& failure) {
        throw json_boundary::CliError::config(failure.what());
    } catch (const evals::suite::CasesCsvError& failure) {
        throw json_boundary::CliError::config(failure.what());
    } catch (const evals::checks::ChecksLoadError& failure) {
        throw json_boundary::CliError::config(failure.what());
    } catch (const evals::artifacts::ArtifactError& failure) {
        throw json_boundary::CliError::config(failure.what());
    } catch (const evals::judge::JudgeRunError& failure) {
        throw json_boundary::CliError::config(failure.what());
    } catch (const evals::judge::JudgmentsFileError& failure) {
        throw json_boundary::CliError::config(failure.what());
    } catch (const evals::errors::EvalError& failure) {
        throw json_boundary::CliError::config(failure.what());
    } catch (const foundation::text::SerializeError& failure) {
        // A recorded path that is not UTF-8, met while a document is written.
        throw json_boundary::CliError::config(failure.what());
    }
}

}  // namespace plumewise::cli::eval
