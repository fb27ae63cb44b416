#pragma once

// The optimisation configuration file (`optimize.toml`): its record, reader, checks and the run
// configuration it gives.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/agents/skillopt/config/run_config.hpp"

namespace plumewise::agents::skillopt::config {

enum class GateMetricName { Hard, Soft, Mixed };

/// The file's root table; keys it does not name are ignored.
struct SkillOptToml {
    std::filesystem::path skill;
    std::string skill_name;
    std::filesystem::path suite;
    std::optional<std::filesystem::path> checks;
    std::filesystem::path out_dir;
    std::string target_agent;
    std::optional<std::string> target_model;
    std::optional<std::string> optimizer_agent;
    std::optional<std::string> optimizer_model;
    std::uint32_t n_epochs = 0;
    std::uint32_t batch_size = 0;
    std::uint32_t accumulation = 0;
    std::uint32_t aggregate_group_size = 0;
    std::uint32_t lr_0 = 0;
    double pass_threshold = 0;
    GateMetricName gate_metric = GateMetricName::Hard;
    std::optional<double> mixed_hard_weight;
    std::uint32_t gate_trials = 0;
    double gate_epsilon = 0;
    SlowUpdateMode slow_update_mode = SlowUpdateMode::Gated;
    std::uint32_t protected_soft_cap_chars = 0;
    std::uint64_t timeout_seconds = 0;
    std::optional<std::uint32_t> parallel;
    std::optional<bool> isolate;

    /// The checks in order, the first failure thrown as SkilloptError with its SKILLOPT_ text; the
    /// paths are taken against `base_dir`. The counts RunConfig::validate checks are left to it.
    void validate(const std::filesystem::path& base_dir) const;
};

/// Reads a whole configuration text. Throws a TOML read error ("TOML parse error at line
/// L, column C: missing field `skill`", "unknown variant `Hard`, expected one of ...").
SkillOptToml parse_skillopt_toml(std::string_view text);

/// `path` taken against `base_dir`; an absolute path stays as it is.
std::filesystem::path resolve_against(const std::filesystem::path& base_dir, const std::filesystem::path& path);

/// The run configuration of a validated file, with `optimizer_agent` as the optimizer.
RunConfig build_run_config(const SkillOptToml& file, const std::string& optimizer_agent);

}  // namespace plumewise::agents::skillopt::config
