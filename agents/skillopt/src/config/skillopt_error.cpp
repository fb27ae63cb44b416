/*
 * Builds the SkilloptError values that the skill optimisation code throws, one factory for each
 * situation, so that wording and error codes stay in one place. Most factories pass through
 * refusal, which sets the kind to Refusal; text_read makes a TextRead error, and io and
 * artifact_unreadable make Io errors that also carry a std::error_code. The factories return the
 * error and leave the throw to the caller. Many messages start with an upper-case code, and
 * several situations can share one code, so the words after it tell them apart.
 */
#include "plumewise/agents/skillopt/config/skillopt_error.hpp"

#include "plumewise/agents/sdk/hooks/settings_writer.hpp"

namespace plumewise::agents::skillopt::config {

namespace fs = std::filesystem;

namespace {

// Needed because std::string and std::string_view have no operator+ between them before C++26.
std::string str(std::string_view text) { return std::string(text); }

}  // namespace

SkilloptError SkilloptError::refusal(const std::string& message) { return {Kind::Refusal, message}; }

// The value arrives as text already formatted by the caller. For pass_threshold at 1.5 the message
// ends in "pass_threshold must be in [0.0, 1.0], got 1.5".
SkilloptError SkilloptError::outside_unit_interval(std::string_view name, const std::string& value) {
    return refusal("SKILLOPT_FIELD_OUT_OF_RANGE: " + str(name) + " must be in [0.0, 1.0], got " + value);
}

SkilloptError SkilloptError::count_below_one(std::string_view name) {
    return refusal("SKILLOPT_FIELD_OUT_OF_RANGE: " + str(name) + " must be >= 1");
}

// Expects the name already quoted by the caller, and adds no quotes of its own.
SkilloptError SkilloptError::skill_name_not_plain(const std::string& quoted) {
    return refusal("SKILLOPT_FIELD_OUT_OF_RANGE: skill_name must be a plain name, got " + quoted);
}

SkilloptError SkilloptError::mixed_weight_missing() {
    return refusal("SKILLOPT_MIXED_WEIGHT_MISSING: gate_metric is 'mixed' but mixed_hard_weight is not set");
}

SkilloptError SkilloptError::mixed_weight_spurious() {
    return refusal("SKILLOPT_MIXED_WEIGHT_SPURIOUS: mixed_hard_weight is set but gate_metric is not 'mixed'");
}

SkilloptError SkilloptError::skill_not_found(const fs::path& path) {
    return refusal("SKILLOPT_SKILL_NOT_FOUND: skill file not found: " + path.string());
}

SkilloptError SkilloptError::suite_not_found(const fs::path& path) {
    return refusal("SKILLOPT_SUITE_NOT_FOUND: suite CSV not found: " + path.string());
}

// A missing checks file shares its code family with parse problems, unlike a missing skill or
// suite, which have NOT_FOUND codes.
SkilloptError SkilloptError::checks_not_found(const fs::path& path) {
    return refusal("SKILLOPT_CHECKS_PARSE_ERROR: checks file not found: " + path.string());
}

SkilloptError SkilloptError::suite_unparsable(const std::string& problem) {
    return refusal("SKILLOPT_SUITE_PARSE_ERROR: " + problem);
}

// Zero checks are refused up front because each case would then score 1.0, leaving the gate no
// improvement to accept.
SkilloptError SkilloptError::empty_checks() {
    return refusal(
        "SKILLOPT_EMPTY_CHECKS: checks must be non-empty \u2014 with zero checks every case scores a vacuous 1.0 and "
        "the gate can never accept, so training would be a no-op");
}

SkilloptError SkilloptError::config_missing(const fs::path& path) {
    return refusal("OPTIMIZE_CONFIG_MISSING: config file not found: " + path.string());
}

// Shares its code with config_missing: a file that exists but cannot be read differs from an
// absent one in the text after the code.
SkilloptError SkilloptError::config_unreadable(const std::string& reason) {
    return refusal("OPTIMIZE_CONFIG_MISSING: cannot read config: " + reason);
}

SkilloptError SkilloptError::invalid_toml(const std::string& reason) { return refusal("OPTIMIZE_INVALID_TOML: " + reason); }

// Covers the writing direction, yet uses the same code as invalid_toml, which covers reading.
SkilloptError SkilloptError::provenance_unwritable(const std::string& reason) {
    return refusal("OPTIMIZE_INVALID_TOML: cannot serialize provenance config: " + reason);
}

SkilloptError SkilloptError::skill_unreadable(const std::string& reason) {
    return refusal("OPTIMIZE_SKILL_NOT_FOUND: cannot read skill: " + reason);
}

// Takes the whole explanation from the caller, whereas skill_unreadable puts "cannot read skill: "
// before it.
SkilloptError SkilloptError::recorded_skill_unreadable(const std::string& reason) {
    return refusal("OPTIMIZE_SKILL_NOT_FOUND: " + reason);
}

SkilloptError SkilloptError::checks_unparsable(const std::string& detail) {
    return refusal("OPTIMIZE_CHECKS_PARSE_ERROR: " + detail);
}

SkilloptError SkilloptError::no_selection_cases() {
    return refusal("OPTIMIZE_NO_SELECTION_CASES: suite has zero cases tagged 'selection'");
}

// The long text explains the default as well: rows with no split count as 'train', so this arises
// when each row is tagged as something else or there are no rows.
SkilloptError SkilloptError::no_train_cases() {
    return refusal(
        "OPTIMIZE_NO_TRAIN_CASES: suite has zero cases tagged 'train'. The training loop only steps over 'train' "
        "cases (an absent or empty split column also counts as 'train') \u2014 add rows with split = \"train\", or "
        "leave the split column empty, so there is something for the optimizer to train on.");
}

SkilloptError SkilloptError::training_failed(const std::string& reason) {
    return refusal("OPTIMIZE_TRAINING_FAILED: " + reason);
}

// This and the next two messages carry no upper-case code, so callers cannot recognise them by a
// prefix.
SkilloptError SkilloptError::optimizer_unavailable(const std::string& agent, const std::string& cause) {
    return refusal("optimizer agent '" + agent + "' failed to start: " + cause + "; nothing was optimised");
}

SkilloptError SkilloptError::optimizer_never_started(const std::string& failure) {
    return refusal("no optimizer call could start, so nothing was optimised: " + failure);
}

// One number fills both places because all calls failed: 3 gives "(3 of 3)". Only the first
// failure is quoted.
SkilloptError SkilloptError::optimizer_calls_failed(std::uint64_t calls, const std::string& first_failure) {
    return refusal("every optimizer call failed (" + std::to_string(calls) + " of " + std::to_string(calls) +
                   "), so nothing was optimised; the first: " + first_failure);
}

// Creating the output folder, creating the run folder and archiving a file into it share one code;
// the text names the step that failed.
SkilloptError SkilloptError::out_dir_unmade(const std::string& reason) {
    return refusal("OPTIMIZE_OUT_DIR_UNWRITABLE: cannot create out_dir: " + reason);
}

SkilloptError SkilloptError::run_dir_unmade(const std::string& reason) {
    return refusal("OPTIMIZE_OUT_DIR_UNWRITABLE: cannot create run dir: " + reason);
}

SkilloptError SkilloptError::unarchived(const fs::path& source, const std::string& reason) {
    return refusal("OPTIMIZE_OUT_DIR_UNWRITABLE: cannot archive " + source.string() + " into run dir: " + reason);
}

SkilloptError SkilloptError::run_dir_missing(const fs::path& run_dir) {
    return refusal("OPTIMIZE_RUN_DIR_MISSING: run directory not found: " + run_dir.string());
}

// The RUN_DIR_CORRUPT code is for a run folder that exists but lacks a usable file; an absent
// folder gets RUN_DIR_MISSING from run_dir_missing.
SkilloptError SkilloptError::run_config_missing(const fs::path& run_dir) {
    return refusal("OPTIMIZE_RUN_DIR_CORRUPT: missing optimize.toml in run directory: " + run_dir.string());
}

SkilloptError SkilloptError::run_config_unreadable(const std::string& reason) {
    return refusal("OPTIMIZE_RUN_DIR_CORRUPT: cannot read config: " + reason);
}

SkilloptError SkilloptError::run_config_invalid(const std::string& reason) {
    return refusal("OPTIMIZE_RUN_DIR_CORRUPT: invalid config toml: " + reason);
}

SkilloptError SkilloptError::run_state_missing(const fs::path& run_dir) {
    return refusal("OPTIMIZE_RUN_DIR_CORRUPT: missing runtime_state.json or history.json in: " + run_dir.string());
}

SkilloptError SkilloptError::run_state_malformed(const std::string& reason) {
    return refusal("OPTIMIZE_RUN_DIR_CORRUPT: malformed runtime_state.json: " + reason);
}

SkilloptError SkilloptError::step_not_found(std::uint32_t step, const fs::path& run_dir) {
    return refusal("OPTIMIZE_STEP_NOT_FOUND: no artifacts for step " + std::to_string(step) + " in: " + run_dir.string());
}

SkilloptError SkilloptError::best_skill_missing(const fs::path& run_dir) {
    return refusal("OPTIMIZE_EXPORT_BEST_MISSING: best_skill.md not found in run directory: " + run_dir.string());
}

// The reason is left without a code so that a caller can add its own context, as the suite loader
// does when it wraps this error.
SkilloptError SkilloptError::text_read(const std::string& reason) { return {Kind::TextRead, reason}; }

// Keeps the error code of the original exception, so the cause can still be tested after the
// conversion.
SkilloptError SkilloptError::io(const fs::filesystem_error& error) {
    return {Kind::Io, sdk::hooks::describe_file_error(error), error.code()};
}

// There is no filesystem exception to take a code from, so the generic io_error stands in for it.
SkilloptError SkilloptError::artifact_unreadable(const std::string& reason, const fs::path& path) {
    return {Kind::Io, reason + ": " + path.string(), std::make_error_code(std::errc::io_error)};
}

}  // namespace plumewise::agents::skillopt::config
