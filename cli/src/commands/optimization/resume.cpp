/*
 * Continues an earlier run from its directory and prints the text the library returns at the end.
 * `optimization run --resume` comes through here too, so the sweep and the interrupt watch are set
 * up here for both.
 */
#include "commands/common/agent_interrupt.hpp"
#include "commands/common/agent_scratch_sweep.hpp"
#include "commands/optimization/declarations.hpp"
#include "plumewise/agents/skillopt/runs/optimization_runs.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/output/terminal_run_voice.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::cli::optimization {

void optimization_resume_command(const std::filesystem::path& run_dir) {
    common::remove_leftover_scratch_folders();
    // The command has no JSON output.
    output::TerminalRunVoice voice;
    const agents::evals::runner::EvalRunner runner(foundation::platform::EnvironmentSnapshot::current(), voice);
    // Declared after the runner it watches, so it is destroyed first.
    const common::AgentInterruptWatch interrupt(runner, "optimization resume");
    output::print_line(agents::skillopt::runs::resume_optimization(run_dir, runner, voice));
}

}  // namespace plumewise::cli::optimization
