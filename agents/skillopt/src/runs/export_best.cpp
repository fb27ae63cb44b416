/*
 * Copies a run's best skill to a chosen destination, replacing a file already there. The run
 * directory and the skill are checked first, so a refusal creates no folders.
 */
#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/agents/skillopt/runs/run_views.hpp"
#include "runs/run_dir_files.hpp"

namespace plumewise::agents::skillopt::runs {

using config::SkilloptError;

namespace fs = std::filesystem;

void export_best_skill(const fs::path& run_dir, const fs::path& destination) {
    require_run_dir(run_dir);
    const fs::path best = run_dir / "best_skill.md";
    if (!config::entry_exists(best)) {
        throw SkilloptError::best_skill_missing(run_dir);
    }
    try {
        // A bare file name has no parent path, so there is no folder to create.
        if (destination.has_parent_path()) fs::create_directories(destination.parent_path());
        fs::copy_file(best, destination, fs::copy_options::overwrite_existing);
    } catch (const fs::filesystem_error& error) {
        throw SkilloptError::io(error);
    }
}

}  // namespace plumewise::agents::skillopt::runs
