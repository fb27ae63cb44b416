#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plumewise/agents/evals/evaluation/gate_metric.hpp"

namespace plumewise::agents::skillopt::config {

/// How the end-of-epoch revision of the protected region is taken: as it comes, or through the gate.
enum class SlowUpdateMode { ForceAccept, Gated };

/// The immutable settings of one training run; saved inside the run state, fields in this order.
struct RunConfig {
    std::uint32_t n_epochs = 0;
    /// With `accumulation`, the number of train cases one step consumes (their product).
    std::uint32_t batch_size = 0;
    std::uint32_t accumulation = 0;
    /// How many patches are merged into one at a time.
    std::uint32_t aggregate_group_size = 0;
    /// The peak edit budget: the most edits one step may apply.
    std::uint32_t lr_0 = 0;
    /// A rollout score at or above it counts as a success.
    double pass_threshold = 0;
    evals::evaluation::GateMetric gate_metric = evals::evaluation::GateMetric::hard();
    /// Trials per selection case when a candidate is scored.
    std::uint32_t gate_trials = 0;
    /// A candidate must beat the best score by more than this.
    double gate_epsilon = 0;
    SlowUpdateMode slow_update_mode = SlowUpdateMode::ForceAccept;
    /// The soft character limit stated to the optimizer for the protected region.
    std::uint64_t protected_soft_cap_chars = 0;
    std::string target_agent;
    std::optional<std::string> target_model;
    std::string optimizer_agent;
    std::optional<std::string> optimizer_model;
    std::uint64_t timeout_seconds = 0;
    /// Handed on to the selection scoring as it is.
    std::optional<std::uint32_t> parallel;
    /// File stem of the skill versions the run writes.
    std::string artifact_stem;
    /// True: the skill goes to each trial inline; false: into the trial's workspace.
    bool isolate = true;

    /// Throws TextgradError InvalidConfig with the first failed check's message; changes nothing.
    void validate() const;

    bool operator==(const RunConfig&) const = default;
};

}  // namespace plumewise::agents::skillopt::config
