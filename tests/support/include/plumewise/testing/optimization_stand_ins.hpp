#pragma once

// What a whole skill-optimisation run needs on this machine: the claude stand-in as the target
// agent, which writes out.txt only when its deployed skill holds the marker line, and the built-in
// agent as the optimizer, talking to a scripted chat endpoint on 127.0.0.1.

#include <filesystem>
#include <string>
#include <string_view>

#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/scripted_model.hpp"
#include "plumewise/testing/stand_in_agents.hpp"

namespace plumewise::testing {

/// The line that makes the target write out.txt when the skill holds it.
inline constexpr std::string_view kWriteOutLine = "Always write out.txt.";

/// A chat-completions answer whose message is one fenced JSON block holding `json_text`.
ScriptedReply fenced_json_reply(const std::string& json_text);

/// Queues the optimizer's replies of a one-step run that proposes nothing: no edits, then a
/// protected region and a strategy.
void enqueue_no_edit_run(ScriptedModel& model);

class OptimizationStandIns {
public:
    /// The target writes out.txt when `.claude/skills/<skill_name>/SKILL.md` holds the marker line.
    explicit OptimizationStandIns(std::string_view skill_name);

    ScriptedModel& model() { return model_; }
    /// From now on every target trial runs the scenario `lines` first.
    void target_runs_first(const std::string& lines) const;
    /// From now on the target's first trial (counted in `calls`) starts a child that writes its pid
    /// to `pid_file` and then waits a minute, for a test that stops the run there.
    void hold_first_target_trial(const std::filesystem::path& calls, const std::filesystem::path& pid_file) const;
    /// The variables a run needs besides a scratch home's: the stand-ins first on PATH, the built-in
    /// agent's endpoint, key and session folder (inside `sessions`).
    Environment variables(const std::filesystem::path& sessions) const;
    /// `home`'s environment with `variables` on top.
    Environment environment(const ScratchHome& home) const;

private:
    std::string skill_name_;
    StandInAgents agents_;
    ScriptedModel model_;
};

}  // namespace plumewise::testing
