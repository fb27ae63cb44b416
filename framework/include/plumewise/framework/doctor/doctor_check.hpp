#pragma once

#include <optional>
#include <string>

namespace plumewise::framework::command {
class RunContext;
}  // namespace plumewise::framework::command

namespace plumewise::framework::doctor {

enum class Severity { Ok, Warning, Error, Skipped };

/// The result of one diagnostic check.
struct DoctorFinding {
    std::string check_id;
    std::string title;
    Severity severity = Severity::Ok;
    std::string message;
    std::optional<std::string> detail;
    std::optional<std::string> remediation;
};

/// One diagnostic check of the `doctor` command. `run` always produces a finding: a problem it
/// finds is a finding of severity Error, never an exception.
class DoctorCheck {
public:
    virtual ~DoctorCheck() = default;

    /// Unique among the checks; what `--check` selects ("install.on_path").
    virtual std::string id() const = 0;
    virtual std::string title() const = 0;
    virtual std::string description() const = 0;
    virtual DoctorFinding run(command::RunContext& context) = 0;
};

}  // namespace plumewise::framework::doctor
