/*
 * Builds the prompts for the optimizer's four kinds of call: judging a rollout, merging patches,
 * revising the protected region and revising the strategy. Text that varies, such as case output,
 * traces, skill text and dumped JSON, goes through escape_template_text, while the system prompt
 * is inserted as given. New free text added to a prompt needs the same escaping.
 * skip_feedback_text prepares the optional last section of the rollout prompt.
 */
#include "plumewise/agents/skillopt/optimizer/prompts.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/structured/template_text.hpp"
#include "plumewise/agents/skillopt/edits/edit_json.hpp"

namespace plumewise::agents::skillopt::optimizer {

using sdk::structured::escape_template_text;

std::string rollout_prompt(std::string_view system_prompt, std::string_view strategy, const Rollout& rollout,
                           double pass_threshold, std::string_view skip_feedback) {
    // Comparisons with NaN are false, so without the first test a rollout with a NaN score would
    // be presented as a failure. The threshold itself passes: score 0.5 against 0.5 reads "SUCCESS
    // (score=0.500)".
    const bool success = std::isnan(rollout.score) || rollout.score >= pass_threshold;
    const std::string instruction =
        success ? fmt::format("SUCCESS (score={:.3f}): Reinforce what worked and propose generalizing edits.",
                              rollout.score)
                : fmt::format("FAILURE (score={:.3f}): Diagnose what went wrong and propose corrective edits.",
                              rollout.score);
    std::string prompt = fmt::format(
        "{}\n\n## Strategy\n{}\n\n## Case: {}\n### Stdout\n{}\n### Trace\n{}\n\n## Instruction\n{}", system_prompt,
        escape_template_text(strategy), escape_template_text(rollout.case_id),
        escape_template_text(rollout.stdout_text), escape_template_text(rollout.trace), instruction);
    if (!skip_feedback.empty()) {
        prompt += "\n\n## Skip feedback from previous step\n";
        prompt += escape_template_text(skip_feedback);
    }
    return prompt;
}

// An empty list gives an empty string, which makes rollout_prompt leave out the whole section,
// heading included.
std::string skip_feedback_text(const std::vector<SkippedEdit>& skipped) {
    if (skipped.empty()) return {};
    std::string text = "The following edits were skipped in the previous step:\n";
    for (const SkippedEdit& edit : skipped) {
        text += fmt::format("  - Edit #{}: {}\n", edit.index, edits::edit_error_name(edit.reason));
    }
    return text;
}

std::string merge_prompt(const std::vector<edits::Patch>& patches) {
    // The serializer writes a number that is not finite as null.
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const edits::Patch& patch : patches) all.push_back(edits::patch_to_json(patch));
    return "Merge these patches into one ranked patch (highest impact first):\n" +
           escape_template_text(all.dump()) + "\n\nReturn a single merged patch JSON as {\"edits\": [...]}.";
}

std::string protected_region_prompt(std::string_view region, const std::vector<state::RejectedPatch>& rejected,
                                    std::uint64_t soft_cap_chars) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const state::RejectedPatch& patch : rejected) {
        // The optimizer sees only the size and effect of a rejected patch, not its edits: three
        // edits that changed the score by -0.25 become {"patch_size":3,"score_delta":-0.25} before
        // escaping.
        entries.push_back({{"patch_size", patch.patch.size()}, {"score_delta", patch.score_delta}});
    }
    return fmt::format(
        "You are revising the protected region of a skill document.\nCurrent protected region:\n{}\n\nRejected "
        "patches this epoch ({}): {}\n\nSoft character cap: {} chars.\nReturn the revised protected region as a "
        "JSON object with key 'protected_region'.",
        escape_template_text(region), rejected.size(), escape_template_text(entries.dump()), soft_cap_chars);
}

std::string meta_strategy_prompt(std::string_view system_prompt, std::string_view strategy) {
    // The doubled braces come out single because this text is a format string; those in
    // merge_prompt are single because that text is only concatenated.
    return fmt::format(
        "You are the Meta-Skill optimizer. Review the training history and revise the strategy.\nScaffold "
        "(immutable \u2014 do not change):\n{}\n\nCurrent strategy:\n{}\n\nReturn only the revised strategy as JSON: "
        "{{\"strategy\": \"...\"}}",
        system_prompt, escape_template_text(strategy));
}

}  // namespace plumewise::agents::skillopt::optimizer
