#include "plumewise/core/output/step_progress.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "plumewise/foundation/progress/progress_reporter.hpp"

namespace plumewise::core::output {

namespace {

struct RunningSteps {
    std::mutex mutex;
    std::shared_ptr<foundation::progress::ProgressReporter> reporter;
    std::vector<std::pair<std::uint64_t, std::string>> running;  ///< in the order they started
    std::uint64_t next_id = 1;
};

RunningSteps& running_steps() {
    static RunningSteps steps;
    return steps;
}

}  // namespace

void set_step_reporter(std::shared_ptr<foundation::progress::ProgressReporter> reporter) {
    RunningSteps& steps = running_steps();
    const std::lock_guard lock(steps.mutex);
    steps.reporter = std::move(reporter);
}

bool steps_shown() {
    RunningSteps& steps = running_steps();
    const std::lock_guard lock(steps.mutex);
    return steps.reporter != nullptr;
}

void show_progress_note(std::string_view line) {
    RunningSteps& steps = running_steps();
    const std::lock_guard lock(steps.mutex);
    if (!steps.reporter) return;
    try {
        // Finishing with a message erases the step's line and leaves the message on a line of
        // its own; the running step is then shown again below it.
        steps.reporter->finish(line);
        if (!steps.running.empty()) steps.reporter->start(steps.running.back().second, std::nullopt);
    } catch (...) {
        // A note that cannot be shown changes nothing of the work.
    }
}

ProgressStep::ProgressStep(std::string text) : exceptions_at_start_(std::uncaught_exceptions()) {
    RunningSteps& steps = running_steps();
    const std::lock_guard lock(steps.mutex);
    if (!steps.reporter) return;
    id_ = steps.next_id++;
    steps.running.emplace_back(id_, std::move(text));
    try {
        if (steps.running.size() == 1) {
            steps.reporter->start(steps.running.back().second, std::nullopt);
        } else {
            steps.reporter->set_message(steps.running.back().second);
        }
    } catch (...) {
        // What is shown of a step never decides how the step goes.
    }
}

void ProgressStep::update(std::string text) {
    if (id_ == 0) return;
    RunningSteps& steps = running_steps();
    const std::lock_guard lock(steps.mutex);
    const auto step = std::find_if(steps.running.begin(), steps.running.end(),
                                   [&](const auto& each) { return each.first == id_; });
    if (step == steps.running.end()) return;
    step->second = std::move(text);
    if (!steps.reporter || steps.running.back().first != id_) return;
    try {
        steps.reporter->set_message(step->second);
    } catch (...) {
        // What is shown of a step never decides how the step goes.
    }
}

ProgressStep::~ProgressStep() {
    if (id_ == 0) return;
    RunningSteps& steps = running_steps();
    const std::lock_guard lock(steps.mutex);
    const bool shown = !steps.running.empty() && steps.running.back().first == id_;
    std::erase_if(steps.running, [&](const auto& step) { return step.first == id_; });
    if (!steps.reporter) return;
    try {
        if (!steps.running.empty()) {
            if (shown) steps.reporter->set_message(steps.running.back().second);
        } else if (std::uncaught_exceptions() > exceptions_at_start_) {
            steps.reporter->abandon();
        } else {
            steps.reporter->finish("");
        }
    } catch (...) {
        // Nor how it ends.
    }
}

}  // namespace plumewise::core::output
