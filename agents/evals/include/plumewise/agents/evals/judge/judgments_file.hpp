#pragma once

// A trial's judgments.json: the history of its judgments, oldest first, and the judge cache.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/artifacts/case_aggregate.hpp"
#include "plumewise/agents/evals/errors/eval_failure.hpp"
#include "plumewise/agents/evals/judge/judgment.hpp"

namespace plumewise::agents::evals::judge {

/// A judgments file that cannot be read or written; `what()` is the display text.
class JudgmentsFileError : public errors::EvalFailure {
public:
    enum class Kind {
        Io,       ///< "EVAL_JUDGMENTS_IO: {path}: {system error}"
        Corrupt,  ///< "EVAL_JUDGMENTS_CORRUPT: {path}: {reader's message}"
    };

    JudgmentsFileError(Kind kind, std::filesystem::path path, const std::string& detail);

    Kind kind() const noexcept { return kind_; }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    Kind kind_;
    std::filesystem::path path_;
};

/// `<trial_dir>/judgments.json`.
std::filesystem::path judgments_path(const std::filesystem::path& trial_dir);

/// The trial's judgments; none when the file is missing or blank. Throws JudgmentsFileError.
std::vector<Judgment> load_judgments(const std::filesystem::path& trial_dir);

/// Appends `judgment` and writes the whole file anew through a temporary file, so a crash never
/// leaves a truncated history. A file that cannot be read is left as it is and its error thrown.
/// Callers serialise appends to one file.
void append_judgment(const std::filesystem::path& trial_dir, const Judgment& judgment);

/// The newest judgment of `judge_name`, if any.
inline const Judgment* find_latest_judgment(const std::vector<Judgment>& judgments, std::string_view judge_name) {
    return artifacts::find_latest_judgment(judgments, judge_name);
}

}  // namespace plumewise::agents::evals::judge
