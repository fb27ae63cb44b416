#pragma once

#include <optional>
#include <string>

namespace plumewise::agents::evals::judge {

/// One result of validating a judge.
struct JudgeFinding {
    enum class Severity { Error, Warning };
    std::string message;
    /// Absent for a judge without a usable name.
    std::optional<std::string> judge;
    Severity severity = Severity::Error;
    bool operator==(const JudgeFinding&) const = default;
};

/// "{severity}: {message}", or "{severity}: judge '{judge}': {message}".
std::string fmt_finding(const JudgeFinding& finding);

}  // namespace plumewise::agents::evals::judge
