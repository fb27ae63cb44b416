#pragma once

#include <stdexcept>
#include <string>

#include "plumewise/agents/evals/errors/eval_failure.hpp"

namespace plumewise::agents::evals::artifacts {

/// A run directory's file that cannot be read or written; `what()` is the display text.
class ArtifactError : public errors::EvalFailure {
public:
    enum class Kind {
        Io,               ///< "EVAL_ARTIFACTS_CORRUPT: IO error: {system error}"
        Json,             ///< "EVAL_ARTIFACTS_CORRUPT: JSON error: {reader's or writer's error}"
        MissingField,     ///< "EVAL_ARTIFACTS_CORRUPT: Missing required field: {field}"
        /// "EVAL_ARTIFACTS_CORRUPT: case id '{id}' in summary.json is not a plain folder name"
        InvalidCaseId,
        RunDirExhausted,  ///< "EVAL_RUN_DIR_EXHAUSTED: no free run directory for '{stamp}' after 999 suffix attempts"
    };

    ArtifactError(Kind kind, std::string detail);

    Kind kind() const noexcept { return kind_; }
    /// The carried text, without the display's prefix.
    const std::string& detail() const noexcept { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

}  // namespace plumewise::agents::evals::artifacts
