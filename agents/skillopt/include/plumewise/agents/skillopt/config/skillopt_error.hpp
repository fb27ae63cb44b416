#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace plumewise::agents::skillopt::config {

/// The one error of skill optimisation besides the trainer's; `what()` is the display text. The
/// `optimization` commands fail with it: Io as a read or write failure, every other kind as a
/// refusal of the configuration.
class SkilloptError : public std::runtime_error {
public:
    enum class Kind {
        Refusal,   ///< an input or a run folder refused, with its OPTIMIZE_, SKILLOPT_ or TEXTGRAD_ text
        TextRead,  ///< a file not read as text: the system's text, or "stream did not contain valid UTF-8"
        Io,        ///< a read or write failure of the file system, with the system's error
    };

    // Refusals of the optimisation file's settings and inputs.
    /// "SKILLOPT_FIELD_OUT_OF_RANGE: <name> must be in [0.0, 1.0], got <value>"
    static SkilloptError outside_unit_interval(std::string_view name, const std::string& value);
    /// "SKILLOPT_FIELD_OUT_OF_RANGE: <name> must be >= 1"
    static SkilloptError count_below_one(std::string_view name);
    /// "SKILLOPT_FIELD_OUT_OF_RANGE: skill_name must be a plain name, got <quoted>"
    static SkilloptError skill_name_not_plain(const std::string& quoted);
    /// "SKILLOPT_MIXED_WEIGHT_MISSING: gate_metric is 'mixed' but mixed_hard_weight is not set"
    static SkilloptError mixed_weight_missing();
    /// "SKILLOPT_MIXED_WEIGHT_SPURIOUS: mixed_hard_weight is set but gate_metric is not 'mixed'"
    static SkilloptError mixed_weight_spurious();
    /// "SKILLOPT_SKILL_NOT_FOUND: skill file not found: <path>"
    static SkilloptError skill_not_found(const std::filesystem::path& path);
    /// "SKILLOPT_SUITE_NOT_FOUND: suite CSV not found: <path>"
    static SkilloptError suite_not_found(const std::filesystem::path& path);
    /// "SKILLOPT_CHECKS_PARSE_ERROR: checks file not found: <path>"
    static SkilloptError checks_not_found(const std::filesystem::path& path);
    /// "SKILLOPT_SUITE_PARSE_ERROR: <problem>"
    static SkilloptError suite_unparsable(const std::string& problem);
    /// "SKILLOPT_EMPTY_CHECKS: checks must be non-empty — ..."
    static SkilloptError empty_checks();

    // Refusals of the `optimization` commands.
    /// "OPTIMIZE_CONFIG_MISSING: config file not found: <path>"
    static SkilloptError config_missing(const std::filesystem::path& path);
    /// "OPTIMIZE_CONFIG_MISSING: cannot read config: <reason>"
    static SkilloptError config_unreadable(const std::string& reason);
    /// "OPTIMIZE_INVALID_TOML: <reason>"
    static SkilloptError invalid_toml(const std::string& reason);
    /// "OPTIMIZE_INVALID_TOML: cannot serialize provenance config: <reason>"
    static SkilloptError provenance_unwritable(const std::string& reason);
    /// "OPTIMIZE_SKILL_NOT_FOUND: cannot read skill: <reason>"
    static SkilloptError skill_unreadable(const std::string& reason);
    /// "OPTIMIZE_SKILL_NOT_FOUND: <reason>", the skill a resumed run recorded
    static SkilloptError recorded_skill_unreadable(const std::string& reason);
    /// "OPTIMIZE_CHECKS_PARSE_ERROR: <detail>"
    static SkilloptError checks_unparsable(const std::string& detail);
    /// "OPTIMIZE_NO_SELECTION_CASES: suite has zero cases tagged 'selection'"
    static SkilloptError no_selection_cases();
    /// "OPTIMIZE_NO_TRAIN_CASES: suite has zero cases tagged 'train'. ..."
    static SkilloptError no_train_cases();
    /// "OPTIMIZE_TRAINING_FAILED: <reason>"
    static SkilloptError training_failed(const std::string& reason);
    /// "optimizer agent '<agent>' failed to start: <cause>; nothing was optimised", the cause of a
    /// training that does not begin
    static SkilloptError optimizer_unavailable(const std::string& agent, const std::string& cause);
    /// "no optimizer call could start, so nothing was optimised: <failure>"
    static SkilloptError optimizer_never_started(const std::string& failure);
    /// "every optimizer call failed (<n> of <n>), so nothing was optimised; the first: <cause>"
    static SkilloptError optimizer_calls_failed(std::uint64_t calls, const std::string& first_failure);
    /// "OPTIMIZE_OUT_DIR_UNWRITABLE: cannot create out_dir: <reason>"
    static SkilloptError out_dir_unmade(const std::string& reason);
    /// "OPTIMIZE_OUT_DIR_UNWRITABLE: cannot create run dir: <reason>"
    static SkilloptError run_dir_unmade(const std::string& reason);
    /// "OPTIMIZE_OUT_DIR_UNWRITABLE: cannot archive <source> into run dir: <reason>"
    static SkilloptError unarchived(const std::filesystem::path& source, const std::string& reason);
    /// "OPTIMIZE_RUN_DIR_MISSING: run directory not found: <run dir>"
    static SkilloptError run_dir_missing(const std::filesystem::path& run_dir);
    /// "OPTIMIZE_RUN_DIR_CORRUPT: missing optimize.toml in run directory: <run dir>"
    static SkilloptError run_config_missing(const std::filesystem::path& run_dir);
    /// "OPTIMIZE_RUN_DIR_CORRUPT: cannot read config: <reason>"
    static SkilloptError run_config_unreadable(const std::string& reason);
    /// "OPTIMIZE_RUN_DIR_CORRUPT: invalid config toml: <reason>"
    static SkilloptError run_config_invalid(const std::string& reason);
    /// "OPTIMIZE_RUN_DIR_CORRUPT: missing runtime_state.json or history.json in: <run dir>"
    static SkilloptError run_state_missing(const std::filesystem::path& run_dir);
    /// "OPTIMIZE_RUN_DIR_CORRUPT: malformed runtime_state.json: <reason>"
    static SkilloptError run_state_malformed(const std::string& reason);
    /// "OPTIMIZE_STEP_NOT_FOUND: no artifacts for step <step> in: <run dir>"
    static SkilloptError step_not_found(std::uint32_t step, const std::filesystem::path& run_dir);
    /// "OPTIMIZE_EXPORT_BEST_MISSING: best_skill.md not found in run directory: <run dir>"
    static SkilloptError best_skill_missing(const std::filesystem::path& run_dir);

    static SkilloptError text_read(const std::string& reason);
    /// The failure of a file-system call: its system text and path.
    static SkilloptError io(const std::filesystem::filesystem_error& error);
    /// "<reason>: <path>", a file of the run folder that a view reads, as an I/O error
    static SkilloptError artifact_unreadable(const std::string& reason, const std::filesystem::path& path);

    Kind kind() const noexcept { return kind_; }
    /// The system's error of an Io failure.
    const std::error_code& code() const noexcept { return code_; }

private:
    SkilloptError(Kind kind, const std::string& message, std::error_code code = {})
        : std::runtime_error(message), kind_(kind), code_(code) {}
    static SkilloptError refusal(const std::string& message);

    Kind kind_;
    std::error_code code_;
};

}  // namespace plumewise::agents::skillopt::config
