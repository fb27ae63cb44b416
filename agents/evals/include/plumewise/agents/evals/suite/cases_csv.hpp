#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "plumewise/agents/evals/errors/eval_failure.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"

namespace plumewise::agents::evals::suite {

/// Why a suite file could not be read; `what()` is the display text.
class CasesCsvError : public errors::EvalFailure {
public:
    enum class Kind {
        NotFound,  ///< "EVAL_PROMPTS_NOT_FOUND: Prompts CSV file not found: {path}"
        Io,        ///< "EVAL_INVALID_CSV: IO error: {system error}"
        Invalid,   ///< "EVAL_INVALID_CSV: {message}"
    };

    static CasesCsvError not_found(const std::filesystem::path& path);
    static CasesCsvError io(std::string system_error);
    static CasesCsvError invalid(std::string message);

    Kind kind() const noexcept { return kind_; }
    /// The path, the system error or the message, without the display's prefix.
    const std::string& detail() const noexcept { return detail_; }

private:
    CasesCsvError(Kind kind, std::string detail, const std::string& display);

    Kind kind_;
    std::string detail_;
};

/// The cases of the suite file at `path`, in file order. The whole file is read and checked
/// first: any failure throws CasesCsvError and no case is returned.
std::vector<EvalCase> parse_cases_csv(const std::filesystem::path& path);

}  // namespace plumewise::agents::evals::suite
