#include "plumewise/core/output/step_progress.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plumewise/foundation/progress/progress_reporter.hpp"

namespace plumewise::core::output {
namespace {

/// Writes down every call, one line each.
class RecordingReporter final : public foundation::progress::ProgressReporter {
public:
    std::vector<std::string> calls;

    void start(std::string_view label, std::optional<std::uint64_t>) override {
        calls.push_back("start " + std::string(label));
    }
    void advance(std::uint64_t) override { calls.push_back("advance"); }
    void set_message(std::string_view message) override { calls.push_back("show " + std::string(message)); }
    void finish(std::string_view message) override { calls.push_back("finish " + std::string(message)); }
    void abandon() override { calls.push_back("abandon"); }
};

class StepProgress : public ::testing::Test {
protected:
    StepProgress() { set_step_reporter(reporter_); }
    ~StepProgress() override { set_step_reporter(nullptr); }

    const std::vector<std::string>& calls() const { return reporter_->calls; }

private:
    std::shared_ptr<RecordingReporter> reporter_ = std::make_shared<RecordingReporter>();
};

TEST_F(StepProgress, OverlappingStepsShowTheLatestRunningOneAndEndWithTheLast) {
    {
        std::optional<ProgressStep> first(std::in_place, "first");
        {
            const ProgressStep second("second");
            const ProgressStep third("third");
            first.reset();  // ends while others run: what is shown stays
        }
    }
    { const ProgressStep alone("alone"); }
    EXPECT_EQ(calls(), (std::vector<std::string>{"start first", "show second", "show third", "show second", "finish ",
                                                 "start alone", "finish "}));
}

TEST_F(StepProgress, AStepEndedByAnErrorIsAbandoned) {
    try {
        const ProgressStep step("failing");
        throw std::runtime_error("clone failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(calls(), (std::vector<std::string>{"start failing", "abandon"}));
}

TEST_F(StepProgress, NotesAndUpdatesKeepTheRunningStepShownBelowThem) {
    show_progress_note("before any step");
    {
        ProgressStep outer("case 1/2: 0/3 trials done");
        ProgressStep inner("inner");
        outer.update("case 1/2: 1/3 trials done");  // not the one shown: nothing is drawn
        show_progress_note("step 1/4 (epoch 1): accepted");
        inner.update("inner again");
    }
    EXPECT_EQ(calls(), (std::vector<std::string>{"finish before any step", "start case 1/2: 0/3 trials done",
                                                 "show inner", "finish step 1/4 (epoch 1): accepted", "start inner",
                                                 "show inner again", "show case 1/2: 1/3 trials done", "finish "}));
}

TEST(StepProgressWithoutReporter, ShowsNothing) {
    const auto reporter = std::make_shared<RecordingReporter>();
    set_step_reporter(reporter);
    set_step_reporter(nullptr);
    EXPECT_FALSE(steps_shown());
    {
        ProgressStep step("unseen");
        step.update("still unseen");
        show_progress_note("no note");
    }
    EXPECT_TRUE(reporter->calls.empty());
}

}  // namespace
}  // namespace plumewise::core::output
