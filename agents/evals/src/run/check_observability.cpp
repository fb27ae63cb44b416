/*
 * Works out which agent runtimes can supply the evidence that a suite's required checks need, and
 * words the error when none can. Expectations about skill triggering are compared with the cases
 * first, and a contradiction throws. Each runtime then gets an observability context, its
 * undecidable checks are grouped by kind and reason, and a runtime without such a group counts as
 * scorable. The others carry prepared text lines, which the formatter indents, cuts and joins for
 * the error.
 */
#include "plumewise/agents/evals/run/check_observability.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "plumewise/agents/evals/evaluation/check_selection.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::agents::evals::run {

namespace {

using checks::CheckDefinition;
using settings::EvalConfigError;
using suite::EvalCase;

constexpr std::size_t kShownLines = 10;

/// The document path checks see when the run stages the skill in each case's workspace.
constexpr std::string_view kStagedSkillDocument = "<the skill staged for this run>";

// One line of the report: the cases that share a check kind and a reason. The kind is a view, so
// the text behind it must outlive the group.
struct Group {
    std::string_view kind;
    std::string reason;
    std::vector<std::string> case_ids;
};

// One id gives "case 'a'", three give "3 cases (a, b, c)", and five give "5 cases (a, b, c, +2
// more)".
std::string case_text(const std::vector<std::string>& ids) {
    if (ids.size() == 1) return "case '" + ids[0] + "'";
    const std::string count = std::to_string(ids.size()) + " cases (";
    if (ids.size() <= 3) return count + foundation::text::join(ids, ", ") + ")";
    return count + foundation::text::join({ids.begin(), ids.begin() + 3}, ", ") + ", +" + std::to_string(ids.size() - 3) + " more)";
}

std::vector<Group> unobservable_groups(const evaluation::ObservabilityContext& context, std::span<const EvalCase> cases,
                                       const std::vector<CheckDefinition>& checks) {
    std::vector<Group> groups;
    for (const EvalCase& eval_case : cases) {
        for (const CheckDefinition& check : evaluation::checks_for_case(checks, eval_case.id, eval_case.should_trigger)) {
            // A check that is not required cannot make a runtime unscorable, so it is passed over
            // here.
            if (!evaluation::is_required(check)) continue;
            std::optional<std::string> reason = evaluation::unobservable_reason(check, context);
            if (!reason) continue;
            const std::string_view kind = evaluation::kind_name(check);
            auto group = std::ranges::find_if(
                groups, [&](const Group& existing) { return existing.kind == kind && existing.reason == *reason; });
            // The insert returns an iterator to the new group, as the old end iterator is invalid
            // once the vector changes. The reason is moved only after the search that compares
            // against it.
            if (group == groups.end()) group = groups.insert(groups.end(), Group{kind, std::move(*reason), {}});
            group->case_ids.push_back(eval_case.id);
        }
    }
    return groups;
}

std::string_view bool_word(bool value) { return value ? "true" : "false"; }

}  // namespace

// Throws at the first contradiction in case order. Required and optional checks are treated alike,
// since the required flag is not consulted.
void validate_trigger_expectations(std::span<const EvalCase> cases, std::span<const CheckDefinition> checks) {
    for (const EvalCase& eval_case : cases) {
        for (const CheckDefinition& check : checks) {
            const auto* skill = std::get_if<checks::SkillInvoked>(&check.kind);
            // A case with should_trigger=false and a check expecting true goes on to the throw;
            // equal values, or a check meant for other cases, are skipped.
            if (skill == nullptr || !evaluation::applies_to_case(check, eval_case.id) ||
                skill->expected == eval_case.should_trigger) {
                continue;
            }
            throw EvalConfigError(EvalConfigError::Kind::ChecksInvalid,
                                  "EVAL_CHECKS_INVALID: case '" + eval_case.id + "' sets should_trigger=" +
                                      std::string(bool_word(eval_case.should_trigger)) +
                                      " but a skill_invoked check on it expects " + std::string(bool_word(skill->expected)));
        }
    }
}

ObservabilityVerdict analyze_check_observability(std::span<const std::string> runtimes, std::span<const EvalCase> cases,
                                                 const std::vector<CheckDefinition>& checks, bool stages_skill) {
    validate_trigger_expectations(cases, checks);
    ObservabilityVerdict verdict;
    for (const std::string& runtime : runtimes) {
        const auto context = evaluation::ObservabilityContext::for_agent(
            runtime, stages_skill ? std::optional<std::string>(kStagedSkillDocument) : std::nullopt);
        const std::vector<Group> groups = unobservable_groups(context, cases, checks);
        if (groups.empty()) {
            verdict.scorable.push_back(runtime);
            continue;
        }
        // The full number of groups is kept apart from the lines, because the formatter may later
        // cut the lines that are shown.
        UnscorableRuntime unscorable{.runtime = runtime, .lines = {}, .group_count = groups.size()};
        for (const Group& group : groups) {
            unscorable.lines.push_back("  check '" + std::string(group.kind) + "' on " + case_text(group.case_ids) +
                                       ": " + group.reason);
        }
        verdict.unscorable.push_back(std::move(unscorable));
    }
    return verdict;
}

// With one runtime the lines stand as they are; with several, each block gets an agent heading and
// two more spaces of indent.
std::string format_unobservable_by_agent(std::span<const UnscorableRuntime> unscorable) {
    const bool several = unscorable.size() > 1;
    std::vector<std::string> lines;
    for (const UnscorableRuntime& runtime : unscorable) {
        if (several) lines.push_back("  agent '" + runtime.runtime + "':");
        for (const std::string& line : runtime.lines) lines.push_back(several ? "  " + line : line);
    }
    // Headings count towards the limit: 13 lines become the first 10 plus "... and 3 more".
    if (lines.size() > kShownLines) {
        const std::size_t dropped = lines.size() - kShownLines;
        lines.resize(kShownLines);
        lines.push_back("  ... and " + std::to_string(dropped) + " more");
    }
    return foundation::text::join(lines, "\n");
}

EvalConfigError checks_unobservable_error(std::span<const UnscorableRuntime> unscorable) {
    // A single runtime is named here because the formatter leaves out its heading.
    const std::string head =
        unscorable.size() == 1
            ? "EVAL_CHECKS_UNOBSERVABLE: agent '" + unscorable[0].runtime + "' cannot produce the evidence " +
                  std::to_string(unscorable[0].group_count) +
                  " required check(s) need, so this suite has no score on this backend:"
            : "EVAL_CHECKS_UNOBSERVABLE: none of the " + std::to_string(unscorable.size()) +
                  " selected runtime(s) can score this suite:";
    return EvalConfigError(EvalConfigError::Kind::ChecksUnobservable,
                           head + "\n" + format_unobservable_by_agent(unscorable) +
                               "\nRun the suite on a backend whose decoder emits the frames these checks read, or mark "
                               "them `required = false` to record them as unobserved instead of scoring them.");
}

ObservabilityVerdict require_scorable_runtimes(std::span<const std::string> runtimes, std::span<const EvalCase> cases,
                                               const std::vector<CheckDefinition>& checks, bool stages_skill) {
    ObservabilityVerdict verdict = analyze_check_observability(runtimes, cases, checks, stages_skill);
    // One scorable runtime is enough to go on, and the caller finds the others in the unscorable
    // list. An empty runtime list fills neither list and so does not throw.
    if (verdict.scorable.empty() && !verdict.unscorable.empty()) throw checks_unobservable_error(verdict.unscorable);
    return verdict;
}

}  // namespace plumewise::agents::evals::run
