#pragma once

// A skill-optimisation project written by the test: a configuration of the required keys, a
// skill, a suite and a checks file, each replaceable by a test.

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "plumewise_run.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {

/// `optimize.toml` as lines of "key = value", a comment line first.
class OptimizeToml {
public:
    OptimizeToml() = default;

    /// Sets `key` to the TOML text `value`, in place when the key is there already.
    OptimizeToml& set(const std::string& key, const std::string& value) {
        for (auto& [name, text] : keys_) {
            if (name == key) {
                text = value;
                return *this;
            }
        }
        keys_.emplace_back(key, value);
        return *this;
    }
    OptimizeToml& drop(const std::string& key) {
        std::erase_if(keys_, [&](const auto& entry) { return entry.first == key; });
        return *this;
    }
    std::string text() const {
        std::string text = "# the optimisation of s\n";
        for (const auto& [name, value] : keys_) text += name + " = " + value + "\n";
        return text;
    }

private:
    std::vector<std::pair<std::string, std::string>> keys_ = {
        {"skill", "\"SKILL.md\""},
        {"skill_name", "\"s\""},
        {"suite", "\"suite.csv\""},
        {"checks", "\"checks.toml\""},
        {"out_dir", "\"runs\""},
        {"target_agent", "\"claude\""},
        {"optimizer_agent", "\"tarnex\""},
        {"n_epochs", "1"},
        {"batch_size", "1"},
        {"accumulation", "1"},
        {"aggregate_group_size", "2"},
        {"lr_0", "1"},
        {"pass_threshold", "0.5"},
        {"gate_metric", "\"hard\""},
        {"gate_trials", "1"},
        {"gate_epsilon", "0.0"},
        {"slow_update_mode", "\"force_accept\""},
        {"protected_soft_cap_chars", "400"},
        {"timeout_seconds", "60"},
    };
};

inline constexpr const char* kConfigError = "Error: Configuration error: ";

inline constexpr const char* kTwoCaseSuite =
    "id,prompt,should_trigger,split\nt1,write it,true,train\ns1,write it,true,selection\n";
inline constexpr const char* kOutTxtChecks = "[[check]]\nname = 'file_exists'\npath = 'out.txt'\n";

/// Writes the project into `folder`: optimize.toml, SKILL.md, suite.csv, checks.toml.
inline void write_optimization_project(const std::filesystem::path& folder, const OptimizeToml& config,
                                       const std::string& suite = kTwoCaseSuite) {
    write_text(folder / "optimize.toml", config.text());
    write_text(folder / "SKILL.md", "# Skill\n");
    write_text(folder / "suite.csv", suite);
    write_text(folder / "checks.toml", kOutTxtChecks);
}

/// A saved run state whose configuration matches OptimizeToml's, at `epoch`, step 0.
inline std::string runtime_state_json(int epoch, int global_step = 0, double best_score = 0.0) {
    return R"({"config": {"n_epochs": 1, "batch_size": 1, "accumulation": 1, "aggregate_group_size": 2, "lr_0": 1,
  "pass_threshold": 0.5, "gate_metric": "Hard", "gate_trials": 1, "gate_epsilon": 0.0,
  "slow_update_mode": "ForceAccept", "protected_soft_cap_chars": 400, "target_agent": "claude", "target_model": null,
  "optimizer_agent": "tarnex", "optimizer_model": null, "timeout_seconds": 60, "parallel": null,
  "artifact_stem": "skill", "isolate": true},
 "epoch": )" + std::to_string(epoch) + R"(, "step_in_epoch": 0, "global_step": )" + std::to_string(global_step) +
           R"(, "best_score": )" + std::to_string(best_score) + R"(, "current_score": 0.0,
 "rejected_edit_buffer": [], "optimizer_strategy": "Saved strategy."})";
}

/// A run directory as `optimization run` leaves it before training: the configuration naming the
/// archived copies, and the copies.
inline void write_run_dir(const std::filesystem::path& run_dir, OptimizeToml config = {},
                          const std::string& suite = kTwoCaseSuite) {
    config.set("skill", "\"skill.md\"").set("suite", "\"suite.csv\"").set("checks", "\"checks.toml\"");
    write_text(run_dir / "optimize.toml", config.text());
    write_text(run_dir / "skill.md", "# Skill\n");
    write_text(run_dir / "suite.csv", suite);
    write_text(run_dir / "checks.toml", kOutTxtChecks);
}

}  // namespace plumewise::e2e
