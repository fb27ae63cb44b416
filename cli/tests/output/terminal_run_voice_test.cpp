/*
 * Checks where a run's warnings, notices, progress lines and steps end up. Without a step
 * reporter, lines go to standard error and steps leave no text. With one installed, a line said
 * during a step is placed above it by finishing the shown line with that text and starting the
 * step again. Captured standard error and the recorded calls together show which way each line
 * went.
 */
#include "plumewise/cli/output/terminal_run_voice.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plumewise/core/output/step_progress.hpp"
#include "plumewise/foundation/progress/progress_reporter.hpp"
#include "../stream_capture.hpp"

namespace plumewise::cli::output {
namespace {

// What a terminal would be told, one entry a call.
class RecordingReporter final : public foundation::progress::ProgressReporter {
public:
    void start(std::string_view label, std::optional<std::uint64_t>) override { calls.push_back("start " + std::string(label)); }
    // Not recorded, and start drops its total as well, so the expected calls cover text only.
    void advance(std::uint64_t) override {}
    void set_message(std::string_view message) override { calls.push_back("show " + std::string(message)); }
    void finish(std::string_view message) override { calls.push_back("finish " + std::string(message)); }
    void abandon() override { calls.push_back("abandon"); }

    std::vector<std::string> calls;
};

// Each kind of line once, a notice twice; the notices name the voice, as notices are said once a
// process.
void say_each_kind(foundation::progress::RunVoice& voice, const std::string& name) {
    voice.warning("warning: " + name);
    voice.notice("notice: " + name);
    voice.notice("notice: " + name);
    voice.progress("Running case 'c1' with " + name + "...");
    {
        const auto step = voice.step("case 1/1 (c1): 0/1 trials done");
        step->update("case 1/1 (c1): 1/1 trials done");
    }
    voice.step_done("step 1/1 (epoch 1): accepted");
}

TEST(RunVoice, WithoutAShownStepEachLineGoesToStandardErrorWholeAndJsonLeavesOutTheAccount) {
    struct Case {
        const char* name;
        std::unique_ptr<foundation::progress::RunVoice> voice;
        std::string err;
    };
    // The JSON voice drops the "Running case" line but keeps warnings and notices. In both rows
    // the repeated notice appears once, and step_done leaves nothing.
    Case cases[] = {
        {"text", make_run_voice(false), "warning: text\nnotice: text\nRunning case 'c1' with text...\n"},
        {"json", make_run_voice(true), "warning: json\nnotice: json\n"},
    };
    for (Case& each : cases) {
        SCOPED_TRACE(each.name);
        const testing::StreamCapture streams;
        say_each_kind(*each.voice, each.name);
        EXPECT_EQ(streams.err(), each.err);
        EXPECT_EQ(streams.out(), "");
    }
}

TEST(RunVoice, OnATerminalTheLinesSaidWhileAStepIsShownGoAboveItOneNoteALine) {
    const auto reporter = std::make_shared<RecordingReporter>();
    core::output::set_step_reporter(reporter);
    TerminalRunVoice voice;
    const testing::StreamCapture streams;
    // No step is shown yet, so this goes to standard error although a reporter is installed.
    voice.progress("Running 1 eval case(s)...");
    {
        const auto step = voice.step("case 1/1 (c1): 0/1 trials done");
        // Each of the two lines is placed separately, giving two finish and start pairs. The
        // indentation of the second line is kept, hence "finish   gemini" in the expected calls.
        voice.warning("warning: excluded:\n  gemini");
        // The step is shown again by now, so new text replaces it through set_message without
        // another start.
        step->update("case 1/1 (c1): 1/1 trials done");
    }
    voice.warning("warning: failed to write summary.json");
    // Goes to the reporter as a finish call even though no step is open, unlike the warning just
    // before it, which goes to standard error.
    voice.step_done("epoch 1/1 done");
    // The installed reporter outlasts this test's locals, so it is removed here to keep later
    // steps from reaching it.
    core::output::set_step_reporter(nullptr);
    EXPECT_EQ(streams.err(), "Running 1 eval case(s)...\nwarning: failed to write summary.json\n");
    // The "finish " entry with no text is the step's handle being destroyed, which clears the
    // shown line.
    const std::vector<std::string> expected = {
        "start case 1/1 (c1): 0/1 trials done", "finish warning: excluded:", "start case 1/1 (c1): 0/1 trials done",
        "finish   gemini",                       "start case 1/1 (c1): 0/1 trials done", "show case 1/1 (c1): 1/1 trials done",
        "finish ",                               "finish epoch 1/1 done"};
    EXPECT_EQ(reporter->calls, expected);
}

}  // namespace
}  // namespace plumewise::cli::output
