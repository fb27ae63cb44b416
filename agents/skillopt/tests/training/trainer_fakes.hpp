#pragma once

// Scripted stand-ins for the trainer's seams: a case runner whose trace is the skill text it was
// given, a scorer passing a trial whose trace holds a marker, and an optimizer answering by call
// kind. Each records what it was asked.

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/agents/skillopt/artifact/skill_artifact.hpp"
#include "plumewise/agents/skillopt/config/run_config.hpp"
#include "plumewise/agents/skillopt/optimizer/optimizer_client.hpp"
#include "plumewise/agents/skillopt/training/trainer.hpp"
#include "plumewise/testing/recorded_voice.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::skillopt::training::testing {

inline constexpr const char* kMarker = "GOOD";

/// The trace of every trial is the inline skill text, else the SKILL.md written into the folder.
class FakeRunner final : public CaseRunner {
public:
    void run_case(const EvalCase& eval_case, const evals::runner::TrialSettings& settings,
                  const std::function<void(const TrialOutcome&)>& use) const override {
        std::string text;
        if (settings.skill_under_test) {
            text = std::get<evals::isolation::SkillDocument>(settings.skill_under_test->source).text;
        }
        trials.push_back(eval_case.id);
        use({"out of " + eval_case.id, text, std::nullopt});
    }
    mutable std::vector<std::string> trials;
};

/// One required check, passed when the trace holds the marker.
class FakeScorer final : public CheckScorer {
public:
    std::vector<CheckResult> score_trial(const std::string& trace, const std::filesystem::path&) const override {
        return {{.check_name = "marker", .passed = trace.find(kMarker) != std::string::npos}};
    }
};

/// Answers each call kind from its own queue, nothing once the queue is empty.
class FakeOptimizer final : public optimizer::OptimizerClient {
public:
    std::optional<nlohmann::json> call(const optimizer::OptimizerCall& call) override {
        prompts[call.kind].push_back(call.prompt);
        auto& queue = replies[call.kind];
        if (queue.empty()) return std::nullopt;
        auto reply = queue.front();
        queue.pop_front();
        return reply;
    }
    void edits(optimizer::CallKind kind, const std::string& json) {
        replies[kind].push_back(nlohmann::json{{"edits", nlohmann::json::parse(json)}});
    }
    std::map<optimizer::CallKind, std::deque<std::optional<nlohmann::json>>> replies;
    std::map<optimizer::CallKind, std::vector<std::string>> prompts;
};

inline config::RunConfig fake_config() {
    config::RunConfig config;
    config.n_epochs = 1;
    config.batch_size = 1;
    config.accumulation = 1;
    config.aggregate_group_size = 2;
    config.lr_0 = 1;
    config.pass_threshold = 0.5;
    config.gate_trials = 1;
    config.gate_epsilon = 0;
    config.protected_soft_cap_chars = 100;
    config.target_agent = "claude";
    config.optimizer_agent = "claude";
    config.timeout_seconds = 10;
    config.artifact_stem = "skill";
    return config;
}

inline EvalCase make_case(std::string id, std::string split) { return {.id = std::move(id), .tags = {std::move(split)}}; }

/// A trainer over the fakes in a scratch run directory.
struct FakeTrainer {
    explicit FakeTrainer(std::string text = "# Skill\n") : artifact(text, "s", "claude") {}

    plumewise::testing::ScratchDir run;
    artifact::SkillArtifact artifact;
    FakeRunner runner;
    FakeScorer scorer;
    FakeOptimizer optimizer;
    optimizer::OptimizerPrompts prompts = optimizer::optimizer_system_prompt();
    plumewise::testing::RecordedVoice voice;
    Trainer trainer{artifact, runner, scorer, optimizer, prompts, run.path(), voice};
};

}  // namespace plumewise::agents::skillopt::training::testing
