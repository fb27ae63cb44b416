/*
 * Turns the validated arguments of each `optimization` command into what its body takes. Optional
 * paths and flags are read straight through `common`, while required values go through
 * `required_path` or `inspect_step`, which name the argument when they fail. A required value
 * missing here counts as a fault of the framework's validation, not of the user's input.
 */
#include "commands/optimization/options.hpp"

#include <stdexcept>
#include <string>

namespace plumewise::cli::optimization {

namespace {

// For "config" this gives "framework bug: required 'config' missing from validated map".
std::string missing_message(std::string_view name) {
    return "framework bug: required '" + std::string(name) + "' missing from validated map";
}

// Required arguments are guaranteed by the framework; anything else is its bug.
std::filesystem::path required_path(const framework::spec::ValidatedArgs& args, std::string_view name) {
    return common::required_text(args, name, missing_message(name));
}

// A word outside the four and an absent `--show`, read as empty text, both end as All.
InspectShow inspect_show(const framework::spec::ValidatedArgs& args) {
    const std::string word = common::arg_text_or_empty(args, "show");
    if (word == "patches") return InspectShow::Patches;
    if (word == "diffs") return InspectShow::Diffs;
    if (word == "gate") return InspectShow::Gate;
    if (word == "skips") return InspectShow::Skips;
    return InspectShow::All;
}

std::uint32_t inspect_step(const framework::spec::ValidatedArgs& args) {
    const std::optional<std::uint32_t> step = common::arg_u32(args, "step");
    // Fails instead of going on with 0, the record's default step.
    if (!step) throw std::logic_error(missing_message("step"));
    return *step;
}

}  // namespace

// `config` has to be present even with `--resume`, where the run command then ignores it. The two
// optional paths stay empty when they are not given.
OptimizationRunOptions read_optimization_run_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return OptimizationRunOptions{.config = required_path(args, "config"),
                                  .out_dir = common::arg_path(args, "out-dir"),
                                  .resume = common::arg_path(args, "resume"),
                                  .no_isolation = common::arg_flag(args, "no-isolation")};
}

std::filesystem::path read_optimization_resume_run_dir(const common::CommandInput& input) {
    return required_path(input.args, "run-dir");
}

OptimizationStatusOptions read_optimization_status_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return OptimizationStatusOptions{.run_dir = required_path(args, "run-dir"), .watch = common::arg_flag(args, "watch")};
}

OptimizationInspectOptions read_optimization_inspect_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return OptimizationInspectOptions{
        .run_dir = required_path(args, "run-dir"), .step = inspect_step(args), .show = inspect_show(args)};
}

OptimizationExportOptions read_optimization_export_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return OptimizationExportOptions{.run_dir = required_path(args, "run-dir"), .out = required_path(args, "out")};
}

}  // namespace plumewise::cli::optimization
