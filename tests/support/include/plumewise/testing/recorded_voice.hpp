#pragma once

// A run's voice that keeps what it was told, for tests of the engines that speak through one.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "plumewise/foundation/progress/run_voice.hpp"

namespace plumewise::testing {

/// Keeps every line but the steps, each ended by a newline, in the order they came; a notice said
/// before is not kept again, as the voice promises.
class RecordedVoice final : public foundation::progress::RunVoice {
public:
    void warning(std::string_view line) override { keep(line); }
    void notice(std::string_view line) override {
        const std::lock_guard lock(mutex_);
        if (notices_.emplace(line).second) text_.append(line).push_back('\n');
    }
    void progress(std::string_view line) override { keep(line); }
    std::unique_ptr<StepLine> step(std::string) override { return std::make_unique<UnseenStep>(); }
    void step_done(std::string_view line) override { keep(line); }

    /// What was kept so far.
    std::string str() const {
        const std::lock_guard lock(mutex_);
        return text_;
    }

private:
    struct UnseenStep final : StepLine {
        void update(std::string) override {}
    };

    void keep(std::string_view line) {
        const std::lock_guard lock(mutex_);
        text_.append(line).push_back('\n');
    }

    mutable std::mutex mutex_;
    std::string text_;
    std::set<std::string, std::less<>> notices_;
};

}  // namespace plumewise::testing
