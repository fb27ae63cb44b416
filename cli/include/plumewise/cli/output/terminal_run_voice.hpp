#pragma once

// Where the lines of a long engine run (`eval run`, `eval judge`, `optimization run` and
// `resume`) go: warnings, notices and the run's account to standard error as whole lines, above
// the step a terminal shows while one runs; the steps themselves through the core's step line.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "plumewise/foundation/progress/run_voice.hpp"

namespace plumewise::cli::output {

/// The voice of a run whose output is text.
class TerminalRunVoice : public foundation::progress::RunVoice {
public:
    void warning(std::string_view line) override;
    void notice(std::string_view line) override;
    void progress(std::string_view line) override;
    std::unique_ptr<StepLine> step(std::string text) override;
    void step_done(std::string_view line) override;

private:
    class ShownStep;
    void say(std::string_view line) const;

    std::atomic<int> running_steps_ = 0;
};

/// The voice of a run whose standard output is one JSON document: the same, without the run's
/// account.
class JsonRunVoice final : public TerminalRunVoice {
public:
    void progress(std::string_view line) override;
};

/// The voice for a run whose output is JSON when `json`, text otherwise.
std::unique_ptr<foundation::progress::RunVoice> make_run_voice(bool json);

}  // namespace plumewise::cli::output
