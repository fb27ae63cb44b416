#pragma once

// The `optimization` group: start, resume and examine skill-optimisation runs. Each handler turns
// the validated arguments into the command's options record and hands it to the command's body.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "plumewise/cli/commands/command_input.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli {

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
OptimizationRunOptions read_optimization_run_options(const CommandInput& input);
/// `optimization resume` takes the run directory alone.
std::filesystem::path read_optimization_resume_run_dir(const CommandInput& input);
OptimizationStatusOptions read_optimization_status_options(const CommandInput& input);
OptimizationInspectOptions read_optimization_inspect_options(const CommandInput& input);
OptimizationExportOptions read_optimization_export_options(const CommandInput& input);

// The bodies, one per command; skill optimisation is not part of this build yet.
void optimization_run_command(const OptimizationRunOptions& options);
void optimization_resume_command(const std::filesystem::path& run_dir);
void optimization_status_command(const OptimizationStatusOptions& options);
void optimization_inspect_command(const OptimizationInspectOptions& options);
void optimization_export_command(const OptimizationExportOptions& options);

/// Registers the five commands under the already declared group `optimization`.
void declare_optimization_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli
