/*
 * Pins the JSON form of RunConfig in both directions: key order, nulls, the spelling of enum
 * values, defaults for absent keys, and the refusal messages with their positions. The tests start
 * from sample_config, write it with run_config_to_json, alter the JSON where needed and read it
 * back through read_text. The with helper makes single-key variants, so that a refused text
 * differs from an accepted one in one place.
 */
#include "plumewise/agents/skillopt/config/run_config_json.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::skillopt::config {
namespace {

using evals::evaluation::GateMetric;
namespace json_input = foundation::json;

// target_model, parallel and slow_update_mode are left at their defaults on purpose: the key-order
// test expects null, null and "ForceAccept" for them. isolate is false, the opposite of what an
// absent key reads as, so a default cannot be mistaken for a kept value.
RunConfig sample_config() {
    RunConfig config;
    config.n_epochs = 3;
    config.batch_size = 2;
    config.accumulation = 1;
    config.aggregate_group_size = 4;
    config.lr_0 = 5;
    config.pass_threshold = 0.75;
    config.gate_metric = GateMetric::soft();
    config.gate_trials = 2;
    config.gate_epsilon = 0.01;
    config.protected_soft_cap_chars = 2000;
    config.target_agent = "claude";
    config.optimizer_agent = "codex";
    config.optimizer_model = "big";
    config.timeout_seconds = 600;
    config.artifact_stem = "skill";
    config.isolate = false;
    return config;
}

RunConfig read_text(const std::string& text) {
    return json_input::read_record_text(text, run_config_from_json);
}

// The sample's JSON with `key` set to `raw` (a JSON text), or removed when `raw` is empty.
std::string with(const std::string& key, const std::string& raw) {
    // Assigning to an existing key of an ordered_json keeps its place, so only the value changes.
    // The indented dump puts one key on each line while the values are scalars, which the line
    // number expected for the missing field relies on.
    nlohmann::ordered_json json = run_config_to_json(sample_config());
    if (raw.empty()) {
        json.erase(key);
    } else {
        json[key] = nlohmann::ordered_json::parse(raw);
    }
    return json.dump(2);
}

TEST(RunConfigJson, WritesEveryKeyInFieldOrderWithNullForNone) {
    const nlohmann::ordered_json json = run_config_to_json(sample_config());
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    // The order is part of the contract: ordered_json keeps insertion order, whereas plain
    // nlohmann::json would sort the keys.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "n_epochs", "batch_size", "accumulation", "aggregate_group_size", "lr_0", "pass_threshold",
                        "gate_metric", "gate_trials", "gate_epsilon", "slow_update_mode", "protected_soft_cap_chars",
                        "target_agent", "target_model", "optimizer_agent", "optimizer_model", "timeout_seconds",
                        "parallel", "artifact_stem", "isolate"}));
    EXPECT_TRUE(json.at("target_model").is_null());
    EXPECT_TRUE(json.at("parallel").is_null());
    EXPECT_EQ(json.at("gate_metric"), "Soft");
    EXPECT_EQ(json.at("slow_update_mode"), "ForceAccept");
}

TEST(RunConfigJson, ReadsBackWhatItWrites) {
    // The three records cover the three metric forms. The second also fills both optional values
    // and picks the other update mode, so the round trip sees set values as well as nulls.
    std::vector<RunConfig> configs(3, sample_config());
    configs[1].gate_metric = GateMetric::mixed(0.5);
    configs[1].slow_update_mode = SlowUpdateMode::Gated;
    configs[1].parallel = 4;
    configs[1].target_model = "small";
    configs[2].gate_metric = GateMetric::hard();
    for (const RunConfig& config : configs)
        EXPECT_EQ(read_text(run_config_to_json(config).dump(2)), config);
    // Mixed carries a weight and is written as an object with one key, while Soft and Hard are
    // plain strings.
    EXPECT_EQ(run_config_to_json(configs[1]).at("gate_metric").dump(), R"({"Mixed":{"hard_weight":0.5}})");
}

TEST(RunConfigJson, FillsAbsentOptionalValues) {
    nlohmann::ordered_json json = run_config_to_json(sample_config());
    // isolate must come back as true although the sample says false, which proves that the reader
    // fills it in. The other three come back empty, and the unknown key is passed over without an
    // error.
    for (const char* key : {"isolate", "parallel", "target_model", "optimizer_model"}) json.erase(key);
    json["unknown_key"] = "passes";
    const RunConfig config = read_text(json.dump());
    EXPECT_TRUE(config.isolate);
    EXPECT_FALSE(config.parallel);
    EXPECT_FALSE(config.target_model);
    EXPECT_FALSE(config.optimizer_model);
}

TEST(RunConfigJson, RefusesValuesThatDoNotFit) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {with("artifact_stem", ""), "missing field `artifact_stem` at line 20 column 1"},
        {R"({"n_epochs": 1, "n_epochs": 2})", "duplicate field `n_epochs` at line 1 column 26"},
        {with("gate_metric", R"("Mixed")"), "expected struct variant"},
        {with("gate_metric", R"({"Mixed": {}})"), "missing field `hard_weight`"},
        {with("gate_metric", R"({"Mixed": {"hard_weight": "1"}})"), "expected a number"},
        {with("gate_metric", R"("Hardish")"), "unknown variant `Hardish`"},
        {with("gate_metric", R"({"Hardish": {}})"), "unknown variant `Hardish`"},
        {with("gate_metric", R"({"Hard": {}})"), "expected unit variant"},
        {with("gate_metric", R"({"Mixed": {"hard_weight": 1}, "Soft": {}})"), "expected enum GateMetric"},
        {with("slow_update_mode", R"("gated")"), "unknown variant `gated`"},
        {with("batch_size", "4294967296"), "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
        {with("lr_0", "-1"), "expected an unsigned 32-bit integer"},
        {with("lr_0", "1.5"), "expected an unsigned 32-bit integer"},
        {with("gate_trials", R"("2")"), "invalid type: string \"2\""},
        {with("isolate", "null"), "expected a boolean"},
    };
    for (const auto& [text, message] : cases) {
        try {
            read_text(text);
            ADD_FAILURE() << message << ": read";
        } catch (const json_input::JsonReadError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
            // The rows that name no position still require one in the message, whatever its
            // numbers are.
            EXPECT_NE(std::string(error.what()).find(" at line "), std::string::npos) << error.what();
        }
    }
}

TEST(RunConfigJson, TakesTheWidestUnsignedValues) {
    // 4294967295 is 2^32 - 1, the last value that fits; the table above refuses the next one. The
    // timeout below is 2^64 - 1, which would not survive a detour through a signed integer or a
    // double.
    const RunConfig config = read_text(with("batch_size", "4294967295"));
    EXPECT_EQ(config.batch_size, 4294967295U);
    EXPECT_EQ(read_text(with("timeout_seconds", "18446744073709551615")).timeout_seconds, 18446744073709551615ULL);
}

}  // namespace
}  // namespace plumewise::agents::skillopt::config
