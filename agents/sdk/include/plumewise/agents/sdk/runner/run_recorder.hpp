#pragma once

// Where a run's events and kept output go as they come, so that a caller can write them out while
// the agent prints instead of holding a whole run in memory.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/sdk/events/agent_event.hpp"

namespace plumewise::agents::sdk::runner {

class RunRecorder {
public:
    virtual ~RunRecorder() = default;
    /// The run's next event, in order.
    virtual void event(events::AgentEvent event) = 0;
    /// More of one stream's kept output, in order. An agent program's come as whole lines with
    /// their line ends (none after a stream's last line, nor after the start of a cut one).
    virtual void output(events::OutputStream stream, std::string_view bytes) = 0;
    /// Whether the recorder tells the user itself when the output passed its limit (from the
    /// OutputLeftOut event); otherwise the run logs a warning.
    virtual bool reports_left_out() const { return false; }
};

/// Holds what a run records: the events appended to a vector, each stream's output in a string
/// that grows no further than `limit`.
class CollectingRecorder final : public RunRecorder {
public:
    CollectingRecorder(std::vector<events::AgentEvent>& events, std::size_t limit) : events_(events), limit_(limit) {}

    void event(events::AgentEvent event) override;
    void output(events::OutputStream stream, std::string_view bytes) override;

    std::string& stdout_bytes() { return stdout_; }
    std::string& stderr_bytes() { return stderr_; }

private:
    std::vector<events::AgentEvent>& events_;
    std::size_t limit_;
    std::string stdout_, stderr_;
};

}  // namespace plumewise::agents::sdk::runner
