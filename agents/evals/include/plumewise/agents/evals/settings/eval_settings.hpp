#pragma once

// A project's eval settings, the `[tool.plumewise.eval]` table of its skill-project.toml, checked
// and resolved against the project root.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "plumewise/agents/evals/errors/eval_failure.hpp"

namespace plumewise::agents::evals::settings {

struct EvalConfig {
    std::filesystem::path prompts_path;  ///< exists
    std::filesystem::path project_root;
    std::optional<std::filesystem::path> checks_path;  ///< not checked here
    std::optional<std::uint32_t> parallel;
    std::uint64_t timeout_seconds = 900;
    double pass_threshold = 1.0;
    std::uint32_t trials_per_case = 1;
    bool fail_on_missing_agent = true;
};

/// `what()` is the message the eval commands fail with.
class EvalConfigError : public errors::EvalFailure {
public:
    /// The first six are the settings' own; the rest are the refusals of a run's pre-flight.
    enum class Kind {
        Missing,
        PromptsNotFound,
        InvalidTrials,
        InvalidThreshold,
        ReadFailed,
        ParseFailed,
        NoSkillUnderTest,
        EmptySuite,
        NoMatchingCase,
        ChecksInvalid,
        JudgeInvalid,
        ChecksUnobservable,
    };

    EvalConfigError(Kind kind, const std::string& message) : errors::EvalFailure(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

/// Reads the manifest at `manifest_path` and checks its eval table: the trials first, then the
/// threshold, then that the prompts file exists. Relative paths are taken from `project_root`,
/// never from the current folder. Throws EvalConfigError.
EvalConfig load_eval_config(const std::filesystem::path& manifest_path, const std::filesystem::path& project_root);

/// The same settings with only the manifest and its eval table read, none of their values checked:
/// for a reader that wants the files they name even where a run would refuse them. Throws
/// EvalConfigError.
EvalConfig read_eval_config_unchecked(const std::filesystem::path& manifest_path,
                                      const std::filesystem::path& project_root);

}  // namespace plumewise::agents::evals::settings
