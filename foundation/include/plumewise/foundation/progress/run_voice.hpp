#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace plumewise::foundation::progress {

/// What a long run of work (an eval suite, a judging, an optimisation) says to its user while it
/// runs, in four kinds of line. The engine only names the kind; the application's one
/// implementation decides where each kind goes (which stream, whether a JSON run shows it, above a
/// shown step or not). Every member may be called from several threads at once; a line comes
/// without its line end, arrives whole and is out (flushed) when the call returns.
class RunVoice {
public:
    /// The step line of the step running now, shown while its handle lives.
    class StepLine {
    public:
        virtual ~StepLine() = default;
        /// Shows `text` in place of what the step showed so far.
        virtual void update(std::string text) = 0;
    };

    virtual ~RunVoice() = default;

    /// Something went wrong that the run goes on past: said at once, whatever the output format.
    virtual void warning(std::string_view line) = 0;
    /// What the user should know of the run: said at once, whatever the output format; the same
    /// notice a second time is not said again (several judgings of one run share their judges).
    virtual void notice(std::string_view line) = 0;
    /// The run's account of itself for a reader of its text output; none when the output is JSON.
    virtual void progress(std::string_view line) = 0;

    /// Step lines are for a user watching a terminal only, and say nothing elsewhere: the step
    /// running now, shown in place and gone with its handle...
    [[nodiscard]] virtual std::unique_ptr<StepLine> step(std::string text) = 0;
    /// ...and a line left above it, such as the end of one step of a long run.
    virtual void step_done(std::string_view line) = 0;
};

}  // namespace plumewise::foundation::progress
