/*
 * Cleans up after agent runs in two ways: a sweep of what earlier, dead runs left behind, and the
 * removal of this process's own folders. Both work from one list of folder name prefixes. The
 * first also ends orphaned processes and reports on standard error; the second prints nothing and
 * returns a count.
 */
#include "commands/common/agent_scratch_sweep.hpp"

#include <array>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "plumewise/agents/evals/isolation/leftover_scratch.hpp"
#include "plumewise/agents/evals/isolation/scratch_folders.hpp"
#include "plumewise/agents/skillopt/optimizer/optimizer_client.hpp"
#include "plumewise/agents/skillopt/training/trial_runs.hpp"
#include "plumewise/foundation/process/process_job.hpp"

namespace plumewise::cli::common {

namespace {

// A new kind of scratch folder has to be added here, with the array size raised, or neither
// removal is told about it.
constexpr std::array<std::string_view, 4> kScratchPrefixes = {
    agents::evals::isolation::kWorkspaceFolderPrefix, agents::evals::isolation::kSessionsFolderPrefix,
    agents::skillopt::training::kTrialFolderPrefix, agents::skillopt::optimizer::kOptimizerFolderPrefix};

}  // namespace

void remove_leftover_scratch_folders() {
    // The agents of a killed run go first: their folders are removed only once nothing works there.
    const foundation::process::OrphanedJobs ended = foundation::process::end_orphaned_jobs();
    if (ended.ended > 0) {
        std::cerr << "notice: ended " << ended.ended
                  << " process(es) left running by runs that ended without cleaning up\n";
    }
    // Needs the result of the step above: the programs it reports as unfinished are passed on to
    // the folder removal.
    const agents::evals::isolation::LeftoverScratch leftover =
        agents::evals::isolation::remove_leftover_scratch_folders(kScratchPrefixes, ended.unfinished_programs);
    if (leftover.removed > 0) {
        std::cerr << "notice: removed " << leftover.removed << " scratch folder(s) left in "
                  << leftover.temp_folder.string() << " by runs that ended without cleaning up\n";
    }
    // Each kept folder is named by its path instead of counted, because the user may have to copy
    // a file out of it.
    for (const std::filesystem::path& folder : leftover.kept_codex_homes) {
        std::cerr << "notice: kept " << folder.string()
                  << ": a run that ended without cleaning up left a codex login there that differs from yours; if "
                     "codex asks you to log in, copy its auth.json back, then delete the folder\n";
    }
}

// Ends no process itself, so AgentInterruptWatch interrupts the runner before calling it.
std::size_t remove_own_scratch_folders() {
    return agents::evals::isolation::remove_own_scratch_folders(kScratchPrefixes);
}

}  // namespace plumewise::cli::common
