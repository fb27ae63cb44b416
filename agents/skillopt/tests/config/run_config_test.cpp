/*
 * Checks RunConfig::validate and the text of TextgradError. A table takes one valid record,
 * changes it per row and compares the single failure reported, which pins both the limits and the
 * order of the checks. Each row also compares the record's JSON before and after a refusal, since
 * validate must not alter what it checks. The second test covers error kinds apart from
 * InvalidConfig, which the table exercises.
 */
#include "plumewise/agents/skillopt/config/run_config.hpp"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/skillopt/config/run_config_json.hpp"
#include "plumewise/agents/skillopt/config/textgrad_error.hpp"

namespace plumewise::agents::skillopt::config {
namespace {

using evals::evaluation::GateMetric;

// Must pass validate as it stands, because each row relies on its own change being the sole cause
// of a failure. Fields not set here, such as gate_metric and the two models, keep their defaults.
RunConfig valid_config() {
    RunConfig config;
    config.n_epochs = 2;
    config.batch_size = 2;
    config.accumulation = 1;
    config.aggregate_group_size = 2;
    config.lr_0 = 3;
    config.pass_threshold = 0.5;
    config.gate_trials = 1;
    config.gate_epsilon = 0.01;
    config.target_agent = "claude";
    config.optimizer_agent = "claude";
    config.artifact_stem = "skill";
    return config;
}

// change edits a fresh valid record; failure is the message without its code, which the test puts
// in front before comparing.
struct ValidationCase {
    std::string what;
    std::function<void(RunConfig&)> change;
    std::string failure;  // empty: the record passes
};

TEST(RunConfigValidate, ReportsTheFirstFailedCheckOnly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Rows that break two fields at once pin the order. With batch_size and n_epochs both 0, only
    // batch_size is reported; with epsilon -1 and threshold 2, only epsilon is. Bounds are
    // inclusive, so threshold 1 and epsilon 0 pass, and so does -0.0, which compares equal to
    // zero. NaN and the infinities need the finite check, and the messages spell them NaN, inf and
    // -inf. Whole numbers print without a fraction, as in "got 2".
    const std::vector<ValidationCase> cases = {
        {"valid", [](RunConfig&) {}, ""},
        {"batch_size before n_epochs", [](RunConfig& c) { c.batch_size = 0; c.n_epochs = 0; }, "batch_size must be > 0"},
        {"accumulation", [](RunConfig& c) { c.accumulation = 0; }, "accumulation must be > 0"},
        {"n_epochs", [](RunConfig& c) { c.n_epochs = 0; }, "n_epochs must be > 0"},
        {"gate_trials", [](RunConfig& c) { c.gate_trials = 0; }, "gate_trials must be > 0"},
        {"lr_0", [](RunConfig& c) { c.lr_0 = 0; }, "lr_0 must be > 0"},
        {"aggregate_group_size", [](RunConfig& c) { c.aggregate_group_size = 0; }, "aggregate_group_size must be > 0"},
        {"bounds pass", [](RunConfig& c) { c.pass_threshold = 1; c.gate_epsilon = 0; }, ""},
        {"negative zero passes", [](RunConfig& c) { c.gate_epsilon = -0.0; c.pass_threshold = -0.0; }, ""},
        {"negative epsilon", [](RunConfig& c) { c.gate_epsilon = -0.5; },
         "gate_epsilon must be finite and >= 0 (got -0.5)"},
        {"infinite epsilon", [inf](RunConfig& c) { c.gate_epsilon = inf; },
         "gate_epsilon must be finite and >= 0 (got inf)"},
        {"epsilon before threshold", [](RunConfig& c) { c.gate_epsilon = -1; c.pass_threshold = 2; },
         "gate_epsilon must be finite and >= 0 (got -1)"},
        {"threshold above one", [](RunConfig& c) { c.pass_threshold = 2; },
         "pass_threshold must be finite and within [0, 1] (got 2)"},
        {"threshold not a number", [nan](RunConfig& c) { c.pass_threshold = nan; },
         "pass_threshold must be finite and within [0, 1] (got NaN)"},
        {"threshold infinite", [inf](RunConfig& c) { c.pass_threshold = inf; },
         "pass_threshold must be finite and within [0, 1] (got inf)"},
        {"threshold below zero", [inf](RunConfig& c) { c.pass_threshold = -inf; },
         "pass_threshold must be finite and within [0, 1] (got -inf)"},
        {"mixed weight", [](RunConfig& c) { c.gate_metric = GateMetric::mixed(1.5); },
         "gate_metric Mixed hard_weight must be finite and within [0, 1] (got 1.5)"},
        {"mixed weight at a bound", [](RunConfig& c) { c.gate_metric = GateMetric::mixed(1); }, ""},
        {"hard carries no weight to check", [](RunConfig& c) { c.gate_metric = GateMetric::hard(); }, ""},
        {"soft carries no weight to check", [](RunConfig& c) { c.gate_metric = GateMetric::soft(); }, ""},
    };
    for (const ValidationCase& test : cases) {
        // A new record for each row, so one row's change cannot reach the next.
        RunConfig config = valid_config();
        test.change(config);
        const std::string before = run_config_to_json(config).dump();  // NaN is never equal to itself
        if (test.failure.empty()) {
            EXPECT_NO_THROW(config.validate()) << test.what;
            continue;
        }
        try {
            config.validate();
            // Recorded as a failure without ending the test, so the remaining rows still run.
            ADD_FAILURE() << test.what << ": passed";
        } catch (const TextgradError& error) {
            EXPECT_EQ(error.kind(), TextgradError::Kind::InvalidConfig) << test.what;
            EXPECT_EQ(error.what(), "TEXTGRAD_INVALID_CONFIG: " + test.failure) << test.what;
        }
        // Comparing the JSON text covers the fields in one step and tells whether validate
        // corrected or clamped a value instead of just refusing it.
        EXPECT_EQ(run_config_to_json(config).dump(), before) << test.what;
    }
}

TEST(TextgradError, DisplaysEachKindWithItsCode) {
    using Kind = TextgradError::Kind;
    // The first two kinds take no detail and carry a fixed sentence; the other three show the
    // caller's detail after their code. The code in front is the same for a kind whatever the
    // detail says, so callers can match on it.
    const std::vector<std::pair<TextgradError, std::string>> cases = {
        {TextgradError(Kind::NoSelectionCases), "TEXTGRAD_NO_SELECTION_CASES: EvalSuite has zero cases tagged 'selection'"},
        {TextgradError(Kind::NoTrainingCases),
         "TEXTGRAD_NO_TRAIN_CASES: EvalSuite has zero training cases (tagged 'train' or untagged) \u2014 the training "
         "loop would never execute and return a silent success"},
        {TextgradError(Kind::ResumeStateCorrupt, "bad"), "TEXTGRAD_RESUME_STATE_CORRUPT: bad"},
        {TextgradError(Kind::MaterializeFailed, "no room"), "TEXTGRAD_MATERIALIZE_FAILED: no room"},
        {TextgradError(Kind::Io, "Is a directory"), "TEXTGRAD_IO: Is a directory"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.what(), text);
}

}  // namespace
}  // namespace plumewise::agents::skillopt::config
