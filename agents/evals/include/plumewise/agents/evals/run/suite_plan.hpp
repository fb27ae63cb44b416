#pragma once

// The pre-flight of an eval run, from what the command's options gave: everything checked before
// anything is written, in the order it is checked. `eval validate` takes the same steps as a dry
// run that stops there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/run/check_observability.hpp"
#include "plumewise/agents/evals/run/suite_run.hpp"

namespace plumewise::agents::evals::run {

/// Takes a warning line for standard error ("warning: ..."), written as it comes.
using WarningSink = std::function<void(std::string_view)>;

struct SuitePlanInput {
    enum class Purpose {
        /// Selection required; the skill under test, trials, threshold, case filters, cost warning.
        Run,
        /// Selection optional; the judges and each selected runtime's availability; nothing filtered.
        Validate,
    };
    Purpose purpose = Purpose::Run;
    /// Where the project is looked for, at or above.
    std::filesystem::path start;
    std::vector<std::string> agents;
    bool all = false;
    /// A run's model override; for validation the model the judges are compared with.
    std::optional<std::string> model;
    /// `--judge-model`: replaces every judge's model when the run judges.
    std::optional<std::string> judge_model;
    std::optional<std::string> case_id;
    std::optional<std::string> tag;
    std::optional<std::int64_t> trials;
    std::optional<double> threshold;
    std::filesystem::path output_dir;
    bool ci = false;
    bool no_isolation = false;
    /// The cost warning is text mode's alone.
    bool json = false;
    /// The files and folders below the project root that optimisation configurations there name
    /// (the configurations too), left out of isolated trials; given by a caller that reads them.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& project_root)> optimisation_files;
};

struct RuntimeAvailability {
    std::string runtime;
    bool available = false;
};

struct SuitePlan {
    /// A run's whole request, its runtimes the ones that can score the suite; for validation the
    /// settings, every case and the checks.
    SuiteRunRequest request;
    /// Validation: the `[[judge]]` names in file order and the texts of their warnings.
    std::vector<std::string> judges;
    std::vector<std::string> judge_warnings;
    /// Validation: each selected runtime in selection order.
    std::vector<RuntimeAvailability> agents;
    /// The selected runtimes that cannot score the suite; a run leaves them out.
    std::vector<UnscorableRuntime> unscorable;
};

/// The first failure ends the plan: EvalConfigError, RuntimeSelectionError, CasesCsvError,
/// ChecksLoadError, or the core's ServiceError for the project look-up and its manifest. Each
/// `what()` is the message the command fails with.
SuitePlan plan_suite_run(const SuitePlanInput& input, const WarningSink& warn);

}  // namespace plumewise::agents::evals::run
