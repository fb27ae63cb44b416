/*
 * Converts a RunConfig to JSON and back. The writer and the reader spell out the same member
 * names, so a field added to one has to be added to the other for a round trip to hold. The gate
 * metric has its own pair of functions because its JSON is a bare string for two kinds and an
 * object for the third. Values are checked for shape here, while their ranges belong to
 * RunConfig::validate.
 */
#include "plumewise/agents/skillopt/config/run_config_json.hpp"

#include <string>

#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::skillopt::config {
namespace {

namespace json_input = foundation::json;
using evals::evaluation::GateMetric;

// One table serves both directions, name() when writing and read() when reading. It is a
// function-local static, built on first use.
const json_input::EnumNames<SlowUpdateMode>& slow_update_names() {
    static const json_input::EnumNames<SlowUpdateMode> names(
        {{SlowUpdateMode::ForceAccept, "ForceAccept"}, {SlowUpdateMode::Gated, "Gated"}});
    return names;
}

// An absent value is written as an explicit null, so the member stays in the output.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

GateMetric mixed_from_json(const nlohmann::json& object) {
    // A JSON object in memory has one entry per key, so the size test in gate_metric_from_json
    // cannot reveal a repeated "Mixed"; this call covers that case.
    json_input::refuse_repeated_member(object, "Mixed");
    // The zero is a placeholder that record.read() replaces, because the field is required.
    double hard_weight = 0;
    json_input::RecordReader record(object.at("Mixed"), "struct variant GateMetric::Mixed");
    record.required("hard_weight", hard_weight, json_input::as_double);
    record.read();
    return GateMetric::mixed(hard_weight);
}

}  // namespace

// Hard and Soft become plain strings. Mixed leaves the switch and becomes a nested object: a
// weight of 0.25 gives {"Mixed":{"hard_weight":0.25}}.
nlohmann::ordered_json gate_metric_to_json(const GateMetric& metric) {
    switch (metric.kind()) {
        case GateMetric::Kind::Hard: return "Hard";
        case GateMetric::Kind::Soft: return "Soft";
        case GateMetric::Kind::Mixed: break;
    }
    return {{"Mixed", {{"hard_weight", metric.hard_weight()}}}};
}

// Accepts exactly what gate_metric_to_json writes: "Hard", "Soft", or an object whose single
// member is "Mixed". Each other form throws, with a message that tells a wrong shape from an
// unknown name.
GateMetric gate_metric_from_json(const nlohmann::json& value) {
    const std::vector<std::string_view> variants = {"Hard", "Soft", "Mixed"};
    if (value.is_string()) {
        const std::string& name = value.get_ref<const std::string&>();
        if (name == "Hard") return GateMetric::hard();
        if (name == "Soft") return GateMetric::soft();
        // The name is known but its weight is missing, so this is reported as a wrong shape and
        // not as an unknown variant.
        if (name == "Mixed") throw json_input::JsonReadError("invalid type: unit variant, expected struct variant", &value);
        json_input::fail_unknown_variant(value, variants);
    }
    // The one variant with a field is an object holding only its name.
    if (!value.is_object() || value.size() != 1) json_input::fail_invalid_type(value, "enum GateMetric");
    const std::string& name = value.begin().key();
    // Here the name is known but came with a value, as in {"Hard":1}, which a variant without
    // fields does not take.
    if (name == "Hard" || name == "Soft")
        throw json_input::JsonReadError("invalid type: newtype variant, expected unit variant", &value);
    if (name != "Mixed")
        throw json_input::JsonReadError("unknown variant `" + name +
                                            "`, expected one of `Hard`, `Soft`, `Mixed`",
                                        &value);
    return mixed_from_json(value);
}

// ordered_json keeps members in the order of insertion, so this list also sets their order in the
// output.
nlohmann::ordered_json run_config_to_json(const RunConfig& config) {
    return {
        {"n_epochs", config.n_epochs},
        {"batch_size", config.batch_size},
        {"accumulation", config.accumulation},
        {"aggregate_group_size", config.aggregate_group_size},
        {"lr_0", config.lr_0},
        {"pass_threshold", config.pass_threshold},
        {"gate_metric", gate_metric_to_json(config.gate_metric)},
        {"gate_trials", config.gate_trials},
        {"gate_epsilon", config.gate_epsilon},
        {"slow_update_mode", slow_update_names().name(config.slow_update_mode)},
        {"protected_soft_cap_chars", config.protected_soft_cap_chars},
        {"target_agent", config.target_agent},
        {"target_model", or_null(config.target_model)},
        {"optimizer_agent", config.optimizer_agent},
        {"optimizer_model", or_null(config.optimizer_model)},
        {"timeout_seconds", config.timeout_seconds},
        {"parallel", or_null(config.parallel)},
        {"artifact_stem", config.artifact_stem},
        {"isolate", config.isolate},
    };
}

// The fields are bound to members of config first, and record.read() has to run before config is
// returned.
RunConfig run_config_from_json(const nlohmann::json& value) {
    RunConfig config;
    json_input::RecordReader record(value, "struct RunConfig");
    record.required("n_epochs", config.n_epochs);
    record.required("batch_size", config.batch_size);
    record.required("accumulation", config.accumulation);
    record.required("aggregate_group_size", config.aggregate_group_size);
    record.required("lr_0", config.lr_0);
    record.required("pass_threshold", config.pass_threshold);
    record.required("gate_metric", config.gate_metric, gate_metric_from_json);
    record.required("gate_trials", config.gate_trials);
    record.required("gate_epsilon", config.gate_epsilon);
    record.required("slow_update_mode", config.slow_update_mode,
                    [](const nlohmann::json& name) { return slow_update_names().read(name); });
    record.required("protected_soft_cap_chars", config.protected_soft_cap_chars);
    record.required("target_agent", config.target_agent);
    // The three members declared optional match the ones the writer passes through or_null.
    record.optional("target_model", config.target_model);
    record.required("optimizer_agent", config.optimizer_agent);
    record.optional("optimizer_model", config.optimizer_model);
    record.required("timeout_seconds", config.timeout_seconds);
    record.optional("parallel", config.parallel);
    record.required("artifact_stem", config.artifact_stem);
    // isolate may be missing from the input, in which case the record's default handling applies
    // instead of a refusal.
    record.defaulted("isolate", config.isolate, json_input::as_boolean);
    record.read();
    return config;
}

}  // namespace plumewise::agents::skillopt::config
