/*
 * Decides whether a built scorecard is acceptable and words the reason when it is not. The checks
 * run in a fixed order and the first failure is returned, so doubts about what was measured come
 * before the thresholds: a card with two targets and a failing metric reports the targets.
 */
#include "plumewise/agents/evals/scorecard/metric_evaluation.hpp"
#include "plumewise/agents/evals/scorecard/scorecard_build.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::agents::evals::scorecard {

namespace {

// Gives text such as "agent/model (2 run(s))", without the slash part when no model is set.
std::string target_text(const TargetEntry& target) {
    return target.agent + (target.model ? "/" + *target.model : "") + " (" + std::to_string(target.runs) + " run(s))";
}

}  // namespace

// Returns nullopt when every gate passes or is overridden. An override silences its own gate only,
// so no_fail does not let mixed targets through.
std::optional<std::string> first_failing_gate(const ScorecardBuild& build, const std::filesystem::path& root,
                                              const GateOverrides& overrides) {
    const Scorecard& card = build.card;
    if (card.targets.size() >= 2 && !overrides.allow_mixed_targets) {
        std::vector<std::string> targets;
        for (const TargetEntry& target : card.targets) targets.push_back(target_text(target));
        return "EVAL_SCORECARD_MIXED_TARGETS: runs under '" + foundation::text::display_path(root) + "' measured " +
               std::to_string(card.targets.size()) + " different targets: " + foundation::text::join(targets, ", ") +
               ". Point --root at one target, or pass --allow-mixed-targets to fold them.";
    }
    if (!build.duplicate_cases.empty() && !overrides.allow_duplicate_cases) {
        return "EVAL_SCORECARD_DUPLICATE_CASES: " + std::to_string(build.duplicate_cases.size()) +
               " case id(s) are measured by more than one run: " + foundation::text::join(build.duplicate_cases, ", ") +
               ". Pass --allow-duplicate-cases to count every occurrence.";
    }
    // The names are computed in the condition so that the message can list them.
    if (const auto mixed = mixed_judge_metrics(card.metrics); !mixed.empty() && !overrides.allow_mixed_judges) {
        return "EVAL_SCORECARD_MIXED_JUDGES: " + std::to_string(mixed.size()) +
               " metric(s) fold judgments from more than one judge identity: " + foundation::text::join(mixed, ", ") +
               ". Re-judge with one identity, or pass --allow-mixed-judges.";
    }
    // This gate has no override: a metric that matched nothing is reported whatever flags are set.
    if (!build.empty_metrics.empty()) {
        return "EVAL_SCORECARD_EMPTY_METRIC: " + std::to_string(build.empty_metrics.size()) +
               " metric(s) matched no observed result: " + foundation::text::join(build.empty_metrics, ", ") +
               ". Check the case patterns, check names and judge names against the artifacts.";
    }
    // Comes last, so a threshold failure is reported only once the earlier gates are cleared or
    // overridden.
    if (const auto failing = failing_metrics(card.metrics); !failing.empty() && !overrides.no_fail) {
        return "EVAL_SCORECARD_BELOW_THRESHOLD: " + std::to_string(failing.size()) +
               " metric(s) did not clear their threshold: " + foundation::text::join(failing, ", ");
    }
    return std::nullopt;
}

}  // namespace plumewise::agents::evals::scorecard
