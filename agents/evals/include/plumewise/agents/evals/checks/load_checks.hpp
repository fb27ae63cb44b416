#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "plumewise/agents/evals/checks/checks_file.hpp"
#include "plumewise/agents/evals/errors/eval_failure.hpp"

namespace plumewise::agents::evals::checks {

/// Why a checks file could not be loaded; `what()` is the display text.
class ChecksLoadError : public errors::EvalFailure {
public:
    enum class Kind {
        Read,   ///< "EVAL_CHECKS_INVALID: Failed to read checks file: {system error}"
        Parse,  ///< "EVAL_CHECKS_INVALID: Failed to parse checks TOML: {reader's error}"
    };

    ChecksLoadError(Kind kind, std::string detail);

    Kind kind() const noexcept { return kind_; }
    /// The carried error's own text.
    const std::string& detail() const noexcept { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

/// The whole checks file at `path`. Throws ChecksLoadError on the first problem; nothing is
/// dropped, merged or reordered.
ChecksFile load_checks_file(const std::filesystem::path& path);

/// The checks of the file at `path`, read exactly as load_checks_file reads the whole file (so a
/// bad judge table fails this too).
std::vector<CheckDefinition> load_checks(const std::filesystem::path& path);

}  // namespace plumewise::agents::evals::checks
