/*
 * Turns the text of an optimisation TOML file into a RunConfig in three steps. parse_skillopt_toml
 * checks names and types, SkillOptToml::validate checks ranges, combinations and the existence of
 * the input files, and build_run_config copies the values over and fills in defaults. The steps do
 * not call one another, so the caller has to run validate between the other two. Relative paths
 * stay as written in the struct and are joined to a base folder where they are used.
 */
#include "plumewise/agents/skillopt/config/skillopt_toml.hpp"

#include <cmath>
#include <system_error>

#include "plumewise/agents/skillopt/config/input_files.hpp"
#include "plumewise/agents/skillopt/config/skill_name.hpp"
#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/agents/skillopt/numbers/number_text.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/core/toml/variants.hpp"
#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::agents::skillopt::config {

namespace {

namespace fs = std::filesystem;
namespace toml = core::toml;

// These spellings are the ones accepted in TOML; the JSON form of a run configuration uses other
// ones, such as "Hard" and "ForceAccept".
const toml::EnumNames<GateMetricName> kGateMetrics = {
    {GateMetricName::Hard, "hard"}, {GateMetricName::Soft, "soft"}, {GateMetricName::Mixed, "mixed"}};
const toml::EnumNames<SlowUpdateMode> kSlowUpdateModes = {{SlowUpdateMode::Gated, "gated"},
                                                           {SlowUpdateMode::ForceAccept, "force_accept"}};

void check_unit_interval(std::string_view name, double value) {
    // NaN fails both comparisons, so it lies outside.
    if (!(value >= 0.0 && value <= 1.0)) {
        throw SkilloptError::outside_unit_interval(name, numbers::shortest_decimal(value));
    }
}

}  // namespace

// With std::filesystem, an absolute path on the right replaces the base: "/a" / "b.csv" is
// "/a/b.csv", but "/a" / "/c.csv" is "/c.csv".
fs::path resolve_against(const fs::path& base_dir, const fs::path& path) { return base_dir / path; }

// Throws at the first problem found. Tests on the values come before the lookups on disk, so a bad
// number is reported even when the files are missing too.
void SkillOptToml::validate(const fs::path& base_dir) const {
    // The weight and the 'mixed' metric have to appear together. Both halves are refused: a
    // missing weight here, and below a weight that another metric would ignore.
    if (gate_metric == GateMetricName::Mixed && !mixed_hard_weight) {
        throw SkilloptError::mixed_weight_missing();
    }
    if (mixed_hard_weight && gate_metric != GateMetricName::Mixed) {
        throw SkilloptError::mixed_weight_spurious();
    }
    if (mixed_hard_weight) check_unit_interval("mixed_hard_weight", *mixed_hard_weight);
    check_unit_interval("pass_threshold", pass_threshold);
    // The epsilon is held to 1 at most here, which is tighter than RunConfig::validate, where it
    // has no upper bound.
    check_unit_interval("gate_epsilon", gate_epsilon);
    // RunConfig::validate tests these four again, along with aggregate_group_size and gate_trials.
    const std::pair<std::uint32_t, std::string_view> counts[] = {
        {batch_size, "batch_size"}, {accumulation, "accumulation"}, {lr_0, "lr_0"}, {n_epochs, "n_epochs"}};
    for (const auto& [count, name] : counts) {
        if (count == 0) throw SkilloptError::count_below_one(name);
    }
    if (const fs::path path = resolve_against(base_dir, skill); !entry_exists(path)) {
        throw SkilloptError::skill_not_found(path);
    }
    if (const fs::path path = resolve_against(base_dir, suite); !entry_exists(path)) {
        throw SkilloptError::suite_not_found(path);
    }
    // The checks file is optional, so its absence from the TOML is accepted, but a path that is
    // given has to exist.
    if (checks) {
        if (const fs::path path = resolve_against(base_dir, *checks); !entry_exists(path)) {
            throw SkilloptError::checks_not_found(path);
        }
    }
    // The name becomes a folder that the trial set-up removes and rewrites: a shared file must not
    // choose one outside the trial's workspace.
    if (!is_plain_skill_name(skill_name)) {
        throw SkilloptError::skill_name_not_plain(foundation::text::debug_quoted(skill_name));
    }
}

SkillOptToml parse_skillopt_toml(std::string_view text) {
    const ::toml::table document = toml::parse_toml(text);
    SkillOptToml file;
    toml::RecordReader record(toml::Node(document), "struct SkillOptToml");
    // The two enum fields need their own readers, which map the lower-case TOML spellings through
    // the tables above.
    const auto gate_metric = [](const toml::Node& node) { return kGateMetrics.read(node); };
    const auto slow_update = [](const toml::Node& node) { return kSlowUpdateModes.read(node); };
    record.required("skill", file.skill);
    record.required("skill_name", file.skill_name);
    record.required("suite", file.suite);
    record.optional("checks", file.checks);
    record.required("out_dir", file.out_dir);
    record.required("target_agent", file.target_agent);
    record.optional("target_model", file.target_model);
    record.optional("optimizer_agent", file.optimizer_agent);
    record.optional("optimizer_model", file.optimizer_model);
    record.required("n_epochs", file.n_epochs);
    record.required("batch_size", file.batch_size);
    record.required("accumulation", file.accumulation);
    record.required("aggregate_group_size", file.aggregate_group_size);
    record.required("lr_0", file.lr_0);
    record.required("pass_threshold", file.pass_threshold);
    record.required("gate_metric", file.gate_metric, gate_metric);
    record.optional("mixed_hard_weight", file.mixed_hard_weight);
    record.required("gate_trials", file.gate_trials);
    record.required("gate_epsilon", file.gate_epsilon);
    record.required("slow_update_mode", file.slow_update_mode, slow_update);
    record.required("protected_soft_cap_chars", file.protected_soft_cap_chars);
    record.required("timeout_seconds", file.timeout_seconds);
    record.optional("parallel", file.parallel);
    record.optional("isolate", file.isolate);
    record.read();
    return file;
}

// The optimizer agent is a separate argument because the file may leave it out; the caller settles
// which one to use, and file.optimizer_agent is not consulted here.
RunConfig build_run_config(const SkillOptToml& file, const std::string& optimizer_agent) {
    using evals::evaluation::GateMetric;
    GateMetric metric = GateMetric::hard();
    if (file.gate_metric == GateMetricName::Soft) metric = GateMetric::soft();
    // validate refuses 'mixed' without a weight, so 0.5 comes into play just for a file that
    // skipped that step.
    if (file.gate_metric == GateMetricName::Mixed) metric = GateMetric::mixed(file.mixed_hard_weight.value_or(0.5));
    // Designated initialisers have to follow the declaration order of RunConfig, so a reordered
    // struct means reordering this list. Two values do not come straight from the file:
    // artifact_stem is fixed, and isolate is true unless the file says otherwise.
    return RunConfig{.n_epochs = file.n_epochs,
                     .batch_size = file.batch_size,
                     .accumulation = file.accumulation,
                     .aggregate_group_size = file.aggregate_group_size,
                     .lr_0 = file.lr_0,
                     .pass_threshold = file.pass_threshold,
                     .gate_metric = metric,
                     .gate_trials = file.gate_trials,
                     .gate_epsilon = file.gate_epsilon,
                     .slow_update_mode = file.slow_update_mode,
                     .protected_soft_cap_chars = file.protected_soft_cap_chars,
                     .target_agent = file.target_agent,
                     .target_model = file.target_model,
                     .optimizer_agent = optimizer_agent,
                     .optimizer_model = file.optimizer_model,
                     .timeout_seconds = file.timeout_seconds,
                     .parallel = file.parallel,
                     .artifact_stem = "skill",
                     .isolate = file.isolate.value_or(true)};
}

}  // namespace plumewise::agents::skillopt::config
