#pragma once

// The prompts of the four optimizer calls. Every text taken from the run (stdout, trace, strategy,
// region, patches) is inserted with its double braces escaped, since the agent runner reads a
// prompt as a template: a trace holding "{{x}}" would otherwise make every call fail.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/skillopt/edits/edit.hpp"
#include "plumewise/agents/skillopt/state/runtime_state.hpp"

namespace plumewise::agents::skillopt::optimizer {

/// One rollout of a training step: what the target agent did on one train case, and its score.
struct Rollout {
    std::string case_id;
    /// The agent's standard output, invalid UTF-8 replaced.
    std::string stdout_text;
    std::string trace;
    double score = 0;
};

/// An edit of a step's ranked patch that could not be applied.
struct SkippedEdit {
    /// Zero-based position in the ranked patch.
    std::uint64_t index = 0;
    edits::EditError reason = edits::EditError::AnchorNotFound;

    bool operator==(const SkippedEdit&) const = default;
};

/// The edit-proposal prompt of one rollout. A score at or above the threshold, or one that is not
/// a number, asks to reinforce; below it, to correct. The skill text itself is not in the prompt.
std::string rollout_prompt(std::string_view system_prompt, std::string_view strategy, const Rollout& rollout,
                           double pass_threshold, std::string_view skip_feedback);

/// Empty without skipped edits, else one line per edit under a heading.
std::string skip_feedback_text(const std::vector<SkippedEdit>& skipped);

/// Asks for one ranked patch from a group of patches, written as one compact JSON array.
std::string merge_prompt(const std::vector<edits::Patch>& patches);

/// Asks for a revised protected region, listing each rejected patch's size and score delta.
std::string protected_region_prompt(std::string_view region, const std::vector<state::RejectedPatch>& rejected,
                                    std::uint64_t soft_cap_chars);

/// Asks for a revised strategy under the unchanged scaffold.
std::string meta_strategy_prompt(std::string_view system_prompt, std::string_view strategy);

}  // namespace plumewise::agents::skillopt::optimizer
