#pragma once

// The `optimization` group: start, resume and examine skill-optimisation runs. Each handler turns
// the validated arguments into the command's options record and hands it to the command's body.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "plumewise/cli/registration/command_scope.hpp"
#include "plumewise/framework/app_builder.hpp"

namespace plumewise::cli {

class CliContext;

struct OptimizationRunOptions {
    std::filesystem::path config;
    std::optional<std::filesystem::path> out_dir;
    std::optional<std::filesystem::path> resume;
    bool no_isolation = false;
};

struct OptimizationStatusOptions {
    std::filesystem::path run_dir;
    bool watch = false;
};

enum class InspectShow { Patches, Diffs, Gate, Skips, All };

struct OptimizationInspectOptions {
    std::filesystem::path run_dir;
    std::uint32_t step = 0;
    InspectShow show = InspectShow::All;
};

struct OptimizationExportOptions {
    std::filesystem::path run_dir;
    std::filesystem::path out;
};

// The handlers' reading of the validated arguments.
OptimizationRunOptions optimization_run_options(const framework::ValidatedArgs& args);
/// `optimization resume` takes the run directory alone.
std::filesystem::path optimization_resume_run_dir(const framework::ValidatedArgs& args);
OptimizationStatusOptions optimization_status_options(const framework::ValidatedArgs& args);
OptimizationInspectOptions optimization_inspect_options(const framework::ValidatedArgs& args);
OptimizationExportOptions optimization_export_options(const framework::ValidatedArgs& args);

// The bodies, one per command; skill optimisation is not part of this build yet.
CommandBody optimization_run_command(OptimizationRunOptions options);
CommandBody optimization_resume_main_body(std::filesystem::path run_dir);
CommandBody optimization_status_command(OptimizationStatusOptions options);
CommandBody optimization_inspect_command(OptimizationInspectOptions options);
CommandBody optimization_export_command(OptimizationExportOptions options);

/// Registers the five commands under the already declared group `optimization`.
void declare_optimization_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli
