#pragma once

// The options records of the `optimization` commands and how their handlers read them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "commands/common/command_input.hpp"
#include "plumewise/agents/skillopt/runs/run_views.hpp"

namespace plumewise::cli::optimization {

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

using agents::skillopt::runs::InspectShow;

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
OptimizationRunOptions read_optimization_run_options(const common::CommandInput& input);
/// `optimization resume` takes the run directory alone.
std::filesystem::path read_optimization_resume_run_dir(const common::CommandInput& input);
OptimizationStatusOptions read_optimization_status_options(const common::CommandInput& input);
OptimizationInspectOptions read_optimization_inspect_options(const common::CommandInput& input);
OptimizationExportOptions read_optimization_export_options(const common::CommandInput& input);

}  // namespace plumewise::cli::optimization
