/*
 * Chooses the final message of a run from the number of steps in its history. The count feeds the
 * choice, and the warning is returned, not printed, so the caller decides how to show it.
 */
#include "plumewise/agents/skillopt/state/closing_line.hpp"

#include <nlohmann/json.hpp>

#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::skillopt::state {

// Counts array elements without checking them. A missing file, text that is not JSON and a value
// other than an array all count as 0, and so lead to the zero-step warning.
std::size_t history_step_count(const std::filesystem::path& run_dir) {
    std::string text;
    try {
        text = foundation::files::read_file(run_dir / "history.json");
    } catch (const std::filesystem::filesystem_error&) {
        return 0;
    }
    const nlohmann::json history = nlohmann::json::parse(text, nullptr, false);
    return history.is_array() ? history.size() : 0;
}

ClosingLine warn_zero_steps(std::size_t steps, const std::filesystem::path& best_skill) {
    if (steps > 0) return {"Run complete. Best skill: " + best_skill.string(), std::nullopt};
    return {"No training steps were executed. Best skill (unchanged from input): " + best_skill.string(),
            "OPTIMIZE_ZERO_STEPS_WARN: training completed with zero recorded steps in history.json; no optimization "
            "occurred. Check that the suite has cases tagged 'train' and that n_epochs/batch_size/accumulation produce "
            "at least one step."};
}

}  // namespace plumewise::agents::skillopt::state
