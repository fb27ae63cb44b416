#pragma once

// The long steps of the core (a clone, a download, one skill's install) shown while they run.
// The application hands over the reporter that shows them; without one nothing is shown.

#include <cstdint>
#include <memory>
#include <string>

namespace plumewise::foundation::progress {
class ProgressReporter;
}

namespace plumewise::core::output {

/// The reporter of every step in the process, or none; set before any command runs.
void set_step_reporter(std::shared_ptr<foundation::progress::ProgressReporter> reporter);

/// Shows `text` from its construction to its end. Steps of several threads may overlap: the
/// latest one still running is shown, and the report ends with the last of them.
class ProgressStep {
public:
    explicit ProgressStep(std::string text);
    ~ProgressStep();
    ProgressStep(const ProgressStep&) = delete;
    ProgressStep& operator=(const ProgressStep&) = delete;

private:
    std::uint64_t id_ = 0;  ///< 0 when nothing is shown
    int exceptions_at_start_;
};

}  // namespace plumewise::core::output
