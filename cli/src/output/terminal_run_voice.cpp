/*
 * Says a run's remarks on stderr, or hands them to the progress display while a step is on show.
 * Every step counts itself in a counter owned by its voice for as long as it lives, and `say`
 * reads that counter to choose the way. In JSON mode another voice is built, whose progress lines
 * are dropped.
 */
#include "plumewise/cli/output/terminal_run_voice.hpp"

#include <mutex>
#include <set>

#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/output/step_progress.hpp"

namespace plumewise::cli::output {

namespace {

// Notices are said once a process: `eval run --judge` judges each runtime with the same judges.
bool first_time_said(std::string_view line) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> said;
    const std::lock_guard lock(mutex);
    // `second` is true only when the text was not in the set yet, so a repeat is recognised by its
    // exact wording.
    return said.emplace(line).second;
}

}  // namespace

class TerminalRunVoice::ShownStep final : public StepLine {
public:
    ShownStep(std::string text, std::atomic<int>& running) : step_(std::move(text)), running_(running) { ++running_; }
    ~ShownStep() override { --running_; }
    ShownStep(const ShownStep&) = delete;
    ShownStep& operator=(const ShownStep&) = delete;

    void update(std::string text) override { step_.update(std::move(text)); }

private:
    core::output::ProgressStep step_;
    // Refers to the voice's own counter, so a step must be destroyed before the voice that made
    // it.
    std::atomic<int>& running_;
};

void TerminalRunVoice::warning(std::string_view line) { say(line); }

void TerminalRunVoice::notice(std::string_view line) {
    if (first_time_said(line)) say(line);
}

void TerminalRunVoice::progress(std::string_view line) { say(line); }

std::unique_ptr<TerminalRunVoice::StepLine> TerminalRunVoice::step(std::string text) {
    return std::make_unique<ShownStep>(std::move(text), running_steps_);
}

void TerminalRunVoice::step_done(std::string_view line) { core::output::show_progress_note(line); }

// While a step is shown, each line goes above it and the step is shown again below.
void TerminalRunVoice::say(std::string_view line) const {
    if (running_steps_ == 0 || !core::output::steps_shown()) {
        write_stderr_line(line);
        return;
    }
    while (true) {
        const std::size_t end = line.find('\n');
        // "a\nb" is shown as two notes, "a" then "b". Without a line break `end` is npos and
        // `substr` takes the whole rest.
        core::output::show_progress_note(line.substr(0, end));
        if (end == std::string_view::npos) return;
        line.remove_prefix(end + 1);
    }
}

void JsonRunVoice::progress(std::string_view) {}

std::unique_ptr<foundation::progress::RunVoice> make_run_voice(bool json) {
    if (json) return std::make_unique<JsonRunVoice>();
    return std::make_unique<TerminalRunVoice>();
}

}  // namespace plumewise::cli::output
