#include <iostream>

#include "commands/common/agent_interrupt.hpp"
#include "commands/common/leftover_scratch.hpp"
#include "commands/optimization/declarations.hpp"
#include "commands/optimization/optimize_call.hpp"
#include "plumewise/agents/skillopt/runs/optimization_runs.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::cli::optimization {

void optimization_resume_command(const std::filesystem::path& run_dir) {
    common::remove_leftover_scratch_folders();
    const agents::evals::runner::EvalRunner runner(foundation::platform::EnvironmentSnapshot::current(), std::cerr);
    const common::AgentInterruptWatch interrupt(runner, "optimization resume");
    // Warnings go to standard error as they come, in JSON mode too.
    output::print_line(optimize_call(
        [&] { return agents::skillopt::runs::resume_optimization(run_dir, runner, output::write_stderr_line); }));
}

}  // namespace plumewise::cli::optimization
