/*
 * Follows a skillopt TOML file through its three stages: parsing the text, building a RunConfig
 * from it, and validating it against a folder on disk. Parse errors surface as ServiceError and
 * validation errors as SkilloptError, and a helper for each turns them into strings to compare.
 * The tests start from kRequired, a minimal accepted text, and either edit that text to reach the
 * parser or edit the parsed record to reach validate.
 */
#include "plumewise/agents/skillopt/config/skillopt_toml.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::skillopt::config {
namespace {

namespace fs = std::filesystem;

// The 17 required keys, and a key the file does not know.
constexpr const char* kRequired = R"(skill = "SKILL.md"
skill_name = "s"
suite = "suite.csv"
out_dir = "runs"
target_agent = "claude"
n_epochs = 2
batch_size = 1
accumulation = 1
aggregate_group_size = 2
lr_0 = 3
pass_threshold = 1
gate_metric = "soft"
gate_trials = 1
gate_epsilon = 0.0
slow_update_mode = "force_accept"
protected_soft_cap_chars = 400
timeout_seconds = 60
comment = "ignored"
)";

// Returns the parser's message, or "parsed" when the text is accepted, so a missing error shows up
// as a failed search for the fragment. Exceptions that are not a ServiceError escape to the test.
std::string error_of(std::string_view text) {
    try {
        parse_skillopt_toml(text);
    } catch (const core::ServiceError& error) {
        EXPECT_EQ(error.kind(), core::ServiceError::Kind::TomlRead);
        return error.what();
    }
    return "parsed";
}

TEST(SkillOptToml, RequiredKeysAloneMapToARunConfigWithItsDefaults) {
    const SkillOptToml file = parse_skillopt_toml(kRequired);
    EXPECT_EQ(file.pass_threshold, 1.0) << "an integer is taken as a float";
    // The optimizer's agent comes from the second argument and not from the file; the call with
    // "tarnex" below shows it, as kRequired names only a target agent. artifact_stem is "skill"
    // even though skill_name is "s".
    const RunConfig config = build_run_config(file, "claude");
    EXPECT_TRUE(config.isolate);
    EXPECT_EQ(config.target_model, std::nullopt);
    EXPECT_EQ(config.optimizer_model, std::nullopt);
    EXPECT_EQ(config.parallel, std::nullopt);
    EXPECT_EQ(config.gate_metric, evals::evaluation::GateMetric::soft());
    EXPECT_EQ(config.slow_update_mode, SlowUpdateMode::ForceAccept);
    EXPECT_EQ(config.artifact_stem, "skill");
    EXPECT_EQ(config.optimizer_agent, "claude");
    EXPECT_EQ(config.lr_0, 3u);

    // kRequired ends with a newline and has no table header, so appended lines become further
    // top-level keys. The parser accepts a mixed weight beside gate_metric "soft"; that conflict
    // is left to validate.
    const SkillOptToml mixed = parse_skillopt_toml(std::string(kRequired) +
                                                   "mixed_hard_weight = 0.25\nparallel = 4\nisolate = false\n"
                                                   "target_model = \"m\"\n");
    SkillOptToml as_mixed = mixed;
    // Set on the record because kRequired already has a gate_metric line, and a second one in the
    // text would be a duplicate key.
    as_mixed.gate_metric = GateMetricName::Mixed;
    const RunConfig mixed_config = build_run_config(as_mixed, "tarnex");
    EXPECT_EQ(mixed_config.gate_metric, evals::evaluation::GateMetric::mixed(0.25));
    EXPECT_EQ(mixed_config.parallel, 4u);
    EXPECT_FALSE(mixed_config.isolate);
    EXPECT_EQ(mixed_config.target_model, "m");
    EXPECT_EQ(mixed_config.optimizer_agent, "tarnex");
}

TEST(SkillOptToml, ReaderErrorsNameThePlaceAndTheProblem) {
    // Removes a key's whole line, newline included: for "lr_0 = 3" that is 8 characters plus 1.
    // Searching for the key followed by " =" keeps "skill" from matching "skill_name". The key
    // must occur in kRequired, otherwise erase throws out_of_range.
    const auto without = [](std::string_view key) {
        std::string text = kRequired;
        const std::size_t at = text.find(std::string(key) + " =");
        return text.erase(at, text.find('\n', at) - at + 1);
    };
    // Adds a line without removing the old one, which is how the second skill_name row gets its
    // duplicate key.
    const auto with = [](std::string_view line) { return std::string(kRequired) + std::string(line) + "\n"; };
    // Rows that give a bad value first take out the good line, so the error comes from the value
    // and not from a repeated key. "Hard" is refused because this format spells its names in lower
    // case, unlike the JSON form. 4294967296 is 2^32, one more than an unsigned 32-bit count can
    // hold.
    const struct {
        std::string text;
        std::string fragment;
    } cases[] = {
        {without("skill_name"), "missing field `skill_name`"},
        {with("skill_name = \"again\""), "TOML parse error at line"},
        {[&] {
             std::string text = without("gate_metric");
             return text + "gate_metric = \"Hard\"\n";
         }(),
         "unknown variant `Hard`, expected"},
        {[&] { return without("batch_size") + "batch_size = -1\n"; }(), "integer `-1`"},
        {[&] { return without("timeout_seconds") + "timeout_seconds = -5\n"; }(), "invalid value"},
        {[&] { return without("n_epochs") + "n_epochs = 4294967296\n"; }(), "invalid value"},
        {[&] { return without("skill") + "skill = 3\n"; }(), "invalid type"},
    };
    for (const auto& c : cases) {
        const std::string error = error_of(c.text);
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.fragment << " in: " << error;
    }
}

// Supplies a folder in which the relative paths of kRequired resolve, so an unchanged record
// validates and a row's change is what makes it fail. GoogleTest builds a new fixture for each
// test, so the folder is not shared between tests.
class SkillOptValidation : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("SKILL.md", "# s\n");
        dir_.write("suite.csv", "id,prompt,should_trigger\n");
        // kRequired names no checks file, so this one is not needed for the unchanged record to
        // pass.
        dir_.write("checks.toml", "");
    }

    // Parses afresh on each call, so changes do not add up between rows. Returns the full message
    // with its code, or "valid". Only SkilloptError is caught; a parse error would escape and fail
    // the test.
    std::string failure(const std::function<void(SkillOptToml&)>& change) const {
        SkillOptToml file = parse_skillopt_toml(kRequired);
        change(file);
        try {
            file.validate(dir_.path());
        } catch (const SkilloptError& error) {
            return error.what();
        }
        return "valid";
    }

    plumewise::testing::ScratchDir dir_;
};

TEST_F(SkillOptValidation, RunsTheChecksInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The skill, suite and checks rows all point at this one absent file, so they differ only in
    // code and wording. The messages show the path joined to the folder, not the relative name
    // from the record.
    const std::string missing = (dir_.path() / "missing.md").string();
    // Rows with two faults fix the order: the missing weight wins over a threshold of 7, a weight
    // without mixed is reported before its range, batch_size comes before n_epochs, and a missing
    // file comes before a bad name. Zero for aggregate_group_size or gate_trials passes here
    // because RunConfig::validate refuses those. gate_epsilon is held to [0, 1], tighter than
    // RunConfig's finite and >= 0. The skill path "." passes, since the check asks for existence
    // and accepts a folder.
    const struct {
        const char* what;
        std::function<void(SkillOptToml&)> change;
        std::string expected;
    } cases[] = {
        {"unchanged", [](SkillOptToml&) {}, "valid"},
        {"bounds are inside", [](SkillOptToml& f) { f.pass_threshold = 0.0; f.gate_epsilon = 1.0; }, "valid"},
        {"counts RunConfig checks",
         [](SkillOptToml& f) { f.aggregate_group_size = 0; f.gate_trials = 0; }, "valid"},
        {"a folder exists", [](SkillOptToml& f) { f.skill = "."; }, "valid"},
        {"mixed without weight, whatever else is wrong",
         [](SkillOptToml& f) { f.gate_metric = GateMetricName::Mixed; f.pass_threshold = 7.0; },
         "SKILLOPT_MIXED_WEIGHT_MISSING: gate_metric is 'mixed' but mixed_hard_weight is not set"},
        {"weight without mixed, not its range", [](SkillOptToml& f) { f.mixed_hard_weight = 7.0; },
         "SKILLOPT_MIXED_WEIGHT_SPURIOUS: mixed_hard_weight is set but gate_metric is not 'mixed'"},
        {"weight out of range",
         [](SkillOptToml& f) { f.gate_metric = GateMetricName::Mixed; f.mixed_hard_weight = 1.5; },
         "SKILLOPT_FIELD_OUT_OF_RANGE: mixed_hard_weight must be in [0.0, 1.0], got 1.5"},
        {"threshold 1.5", [](SkillOptToml& f) { f.pass_threshold = 1.5; },
         "SKILLOPT_FIELD_OUT_OF_RANGE: pass_threshold must be in [0.0, 1.0], got 1.5"},
        {"threshold NaN", [&](SkillOptToml& f) { f.pass_threshold = nan; },
         "SKILLOPT_FIELD_OUT_OF_RANGE: pass_threshold must be in [0.0, 1.0], got NaN"},
        {"epsilon 2", [](SkillOptToml& f) { f.gate_epsilon = 2.0; },
         "SKILLOPT_FIELD_OUT_OF_RANGE: gate_epsilon must be in [0.0, 1.0], got 2"},
        {"epsilon inf", [](SkillOptToml& f) { f.gate_epsilon = std::numeric_limits<double>::infinity(); },
         "SKILLOPT_FIELD_OUT_OF_RANGE: gate_epsilon must be in [0.0, 1.0], got inf"},
        {"batch before epochs", [](SkillOptToml& f) { f.batch_size = 0; f.n_epochs = 0; },
         "SKILLOPT_FIELD_OUT_OF_RANGE: batch_size must be >= 1"},
        {"accumulation", [](SkillOptToml& f) { f.accumulation = 0; },
         "SKILLOPT_FIELD_OUT_OF_RANGE: accumulation must be >= 1"},
        {"lr_0", [](SkillOptToml& f) { f.lr_0 = 0; }, "SKILLOPT_FIELD_OUT_OF_RANGE: lr_0 must be >= 1"},
        {"epochs", [](SkillOptToml& f) { f.n_epochs = 0; }, "SKILLOPT_FIELD_OUT_OF_RANGE: n_epochs must be >= 1"},
        {"skill", [](SkillOptToml& f) { f.skill = "missing.md"; },
         "SKILLOPT_SKILL_NOT_FOUND: skill file not found: " + missing},
        {"suite", [](SkillOptToml& f) { f.suite = "missing.md"; },
         "SKILLOPT_SUITE_NOT_FOUND: suite CSV not found: " + missing},
        {"checks", [](SkillOptToml& f) { f.checks = "missing.md"; },
         "SKILLOPT_CHECKS_PARSE_ERROR: checks file not found: " + missing},
        {"an absolute path stays", [&](SkillOptToml& f) { f.suite = dir_.path() / "suite.csv"; }, "valid"},
        {"a name that leaves its folder", [](SkillOptToml& f) { f.skill_name = "../x"; },
         "SKILLOPT_FIELD_OUT_OF_RANGE: skill_name must be a plain name, got \"../x\""},
        {"the name after the files", [](SkillOptToml& f) { f.skill_name = "/abs"; f.skill = "missing.md"; },
         "SKILLOPT_SKILL_NOT_FOUND: skill file not found: " + missing},
    };
    // Runs the rows inside the test body, while missing, nan and the fixture that some changes
    // capture by reference are still alive.
    for (const auto& c : cases) EXPECT_EQ(failure(c.change), c.expected) << c.what;
}

}  // namespace
}  // namespace plumewise::agents::skillopt::config
