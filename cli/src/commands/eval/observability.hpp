#pragma once

// The pre-flight of the eval commands: before any agent starts, refuse a suite whose
// skill_invoked checks contradict a case's should_trigger, and find the selected runtimes that
// cannot produce the evidence a required check reads.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/checks/checks_file.hpp"
#include "plumewise/agents/evals/evaluation/check_selection.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"

namespace plumewise::cli::eval {

using agents::evals::checks::CheckDefinition;
using agents::evals::evaluation::ObservabilityContext;
using agents::evals::suite::EvalCase;

/// The document path checks see when the run stages the skill in each case's workspace.
inline constexpr std::string_view kStagedSkillDocument = "<the skill staged for this run>";

/// A runtime that cannot observe some required check: one line per (check kind, reason) group.
struct UnscorableRuntime {
    std::string runtime;
    std::vector<std::string> lines;
    std::size_t group_count = 0;
    bool operator==(const UnscorableRuntime&) const = default;
};

struct ObservabilityVerdict {
    /// In the order the runtimes were given.
    std::vector<std::string> scorable;
    std::vector<UnscorableRuntime> unscorable;
};

/// The context checks are evaluated in on `runtime`'s backend.
ObservabilityContext observability_context_for(std::string_view runtime, std::optional<std::string> document_path);

/// Throws CliError Config "EVAL_CHECKS_INVALID: ..." for the first case whose applying
/// skill_invoked check of the file expects other than its should_trigger.
void validate_trigger_expectations(std::span<const EvalCase> cases, std::span<const CheckDefinition> checks);

/// Which runtimes can observe every required check of every case. Throws as
/// validate_trigger_expectations does, before any runtime is looked at.
ObservabilityVerdict analyze_check_observability(std::span<const std::string> runtimes, std::span<const EvalCase> cases,
                                                 const std::vector<CheckDefinition>& checks, bool stages_skill);

/// The lines of the unscorable runtimes, under agent headers when there are several, at most 10
/// and then "  ... and N more"; no final line break.
std::string format_unobservable_by_agent(std::span<const UnscorableRuntime> unscorable);

/// The EVAL_CHECKS_UNOBSERVABLE error for a non-empty list.
CliError eval_checks_unobservable_message(std::span<const UnscorableRuntime> unscorable);

/// The pre-flight of `eval validate`, `eval run` and `eval score` in one call: the analysis, and
/// the EVAL_CHECKS_UNOBSERVABLE error when no runtime is scorable.
ObservabilityVerdict require_scorable_runtimes(std::span<const std::string> runtimes, std::span<const EvalCase> cases,
                                               const std::vector<CheckDefinition>& checks, bool stages_skill);

}  // namespace plumewise::cli::eval
