#pragma once

// The long steps of the core (a clone, a download, one skill's install) shown while they run.
// The application hands over the reporter that shows them; without one nothing is shown.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plumewise::foundation::progress {
class ProgressReporter;
}

namespace plumewise::core::output {

/// The reporter of every step in the process, or none; set before any command runs.
void set_step_reporter(std::shared_ptr<foundation::progress::ProgressReporter> reporter);

/// Whether steps are shown at all: a reporter is set.
bool steps_shown();

/// Shows `line` as a line of its own, above the step that runs, which stays shown; nothing
/// without a reporter. For what only a watching user needs to read, such as the end of each
/// step of a long run.
void show_progress_note(std::string_view line);

/// Shows `text` from its construction to its end. Steps of several threads may overlap: the
/// latest one still running is shown, and the report ends with the last of them.
class ProgressStep {
public:
    explicit ProgressStep(std::string text);
    ~ProgressStep();
    ProgressStep(const ProgressStep&) = delete;
    ProgressStep& operator=(const ProgressStep&) = delete;

    /// Shows `text` in place of what the step showed so far.
    void update(std::string text);

private:
    std::uint64_t id_ = 0;  ///< 0 when nothing is shown
    int exceptions_at_start_;
};

}  // namespace plumewise::core::output
