#pragma once

// What the eval commands share before they reach the engine: the project around the current
// folder, its settings and suite, and the engine's failures as the commands' own.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "plumewise/agents/evals/checks/checks_file.hpp"
#include "plumewise/agents/evals/settings/eval_settings.hpp"
#include "plumewise/agents/evals/settings/runtime_selection.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"

namespace plumewise::cli::eval {

struct EvalProject {
    std::filesystem::path manifest;
    std::filesystem::path root;
};

/// The nearest skill-project.toml at or above the current folder. Throws ServiceError Config
/// "EVAL_CONFIG_MISSING: No skill-project.toml found. ...".
EvalProject find_eval_project();

/// The engine's failures below (settings, suite, checks, selection, artifacts, runs, judging),
/// whose `what()` is the command's message, as CliError Config; anything else passes.
[[noreturn]] void rethrow_as_config_error();

template <typename Call>
auto eval_call(Call call) -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        rethrow_as_config_error();
    }
}

/// The runtimes `--agent` and `--all` select. A supported runtime that is not installed is an
/// unknown key unless `missing_allowed` (asked only then) says the project's fail_on_missing_agent
/// is false. Throws CliError Config.
std::optional<agents::evals::settings::RuntimeSelection> select_runtimes(const std::vector<std::string>& agents, bool all,
                                                                         const std::function<bool()>& missing_allowed);

agents::evals::settings::EvalConfig load_project_settings(const EvalProject& project);
std::vector<agents::evals::suite::EvalCase> load_suite(const agents::evals::settings::EvalConfig& config);
/// The checks file as a whole when it is set and exists; none otherwise.
std::optional<agents::evals::checks::ChecksFile> load_existing_checks_file(
    const agents::evals::settings::EvalConfig& config);

}  // namespace plumewise::cli::eval
