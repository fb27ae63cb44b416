/*
 * Starts a fresh optimisation run and prints the text the library returns, or passes control to
 * the resume command when a run to resume is named.
 */
#include "commands/common/agent_interrupt.hpp"
#include "commands/common/agent_scratch_sweep.hpp"
#include "commands/optimization/declarations.hpp"
#include "plumewise/agents/skillopt/runs/optimization_runs.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/output/terminal_run_voice.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::cli::optimization {

void optimization_run_command(const OptimizationRunOptions& options) {
    // With --resume the other options are not used; the configuration file is never read.
    if (options.resume) return optimization_resume_command(*options.resume);
    namespace runs = agents::skillopt::runs;
    // Placed after the resume branch because the resume command does its own sweep.
    common::remove_leftover_scratch_folders();
    // The command has no JSON output.
    output::TerminalRunVoice voice;
    const agents::evals::runner::EvalRunner runner(foundation::platform::EnvironmentSnapshot::current(), voice);
    // Must stay below the runner: locals end in reverse order, so the watch is gone before the
    // runner it refers to.
    const common::AgentInterruptWatch interrupt(runner, "optimization run");
    const runs::FreshRunRequest request{
        .config = options.config, .out_dir = options.out_dir, .no_isolation = options.no_isolation};
    output::print_line(runs::run_optimization(request, runner, voice));
}

}  // namespace plumewise::cli::optimization
