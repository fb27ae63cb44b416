#pragma once

// Before any agent starts: refuse a suite whose skill_invoked checks contradict a case's
// should_trigger, and find the selected runtimes that cannot produce the evidence a required
// check reads.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "plumewise/agents/evals/checks/checks_file.hpp"
#include "plumewise/agents/evals/settings/eval_settings.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"

namespace plumewise::agents::evals::run {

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

/// Throws EvalConfigError ChecksInvalid "EVAL_CHECKS_INVALID: ..." for the first case whose
/// applying skill_invoked check of the file expects other than its should_trigger.
void validate_trigger_expectations(std::span<const suite::EvalCase> cases,
                                   std::span<const checks::CheckDefinition> checks);

/// Which runtimes can observe every required check of every case. Throws as
/// validate_trigger_expectations does, before any runtime is looked at.
ObservabilityVerdict analyze_check_observability(std::span<const std::string> runtimes,
                                                 std::span<const suite::EvalCase> cases,
                                                 const std::vector<checks::CheckDefinition>& checks, bool stages_skill);

/// The lines of the unscorable runtimes, under agent headers when there are several, at most 10
/// and then "  ... and N more"; no final line break.
std::string format_unobservable_by_agent(std::span<const UnscorableRuntime> unscorable);

/// The EvalConfigError ChecksUnobservable "EVAL_CHECKS_UNOBSERVABLE: ..." for a non-empty list.
settings::EvalConfigError checks_unobservable_error(std::span<const UnscorableRuntime> unscorable);

/// The analysis, and the EVAL_CHECKS_UNOBSERVABLE error when no runtime is scorable.
ObservabilityVerdict require_scorable_runtimes(std::span<const std::string> runtimes,
                                               std::span<const suite::EvalCase> cases,
                                               const std::vector<checks::CheckDefinition>& checks, bool stages_skill);

}  // namespace plumewise::agents::evals::run
