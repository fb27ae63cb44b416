#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "plumewise/agents/skillopt/config/run_config.hpp"
#include "plumewise/agents/skillopt/edits/edit.hpp"

namespace plumewise::agents::skillopt::state {

/// A patch the gate turned down, kept for the end-of-epoch revision of the protected region.
struct RejectedPatch {
    edits::Patch patch;
    /// The candidate document the patch produced.
    std::string text_snapshot;
    /// The candidate's selection score minus the best score when it was rejected.
    double score_delta = 0;

    bool operator==(const RejectedPatch&) const = default;
};

/// The progress of a training run, kept in the run directory's `runtime_state.json` so that a run
/// can be watched while it trains and resumed after it stopped.
struct RuntimeState {
    config::RunConfig config;
    /// From 0, the current epoch.
    std::uint32_t epoch = 0;
    /// From 0, the step of the epoch that was started last.
    std::uint32_t step_in_epoch = 0;
    /// Steps completed since the run began.
    std::uint32_t global_step = 0;
    /// The best selection score an accepted text reached, the starting text's at first.
    double best_score = 0;
    double current_score = 0;
    /// The patches rejected since the buffer was last cleared.
    std::vector<RejectedPatch> rejected_edit_buffer;
    /// The strategy text handed to the optimizer.
    std::string optimizer_strategy;

    /// Replaces `runtime_state.json` in `run_dir` through `runtime_state.json.tmp` and a rename, so a
    /// reader sees the old file or the new one whole. Throws std::filesystem::filesystem_error;
    /// the previous file then stays as it was.
    void save(const std::filesystem::path& run_dir) const;

    /// Reads `runtime_state.json` of `run_dir` strictly: every key present, none twice, nothing
    /// after the object. Throws config::TextgradError ResumeStateCorrupt.
    static RuntimeState load(const std::filesystem::path& run_dir);

    bool operator==(const RuntimeState&) const = default;
};

/// Whether `run_dir` holds an entry named `runtime_state.json`, readable or not.
bool has_runtime_state(const std::filesystem::path& run_dir);

/// The file text a save writes: two-blank indented JSON, keys in field order, no final line feed.
std::string runtime_state_text(const RuntimeState& state);

}  // namespace plumewise::agents::skillopt::state
