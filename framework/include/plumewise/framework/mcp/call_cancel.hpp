#pragma once

// A tool call that its client may cancel: the one who waits for the call waits for its end or its
// cancellation, whichever comes first.

#include <condition_variable>
#include <mutex>

namespace plumewise::framework::mcp {

class CallCancel {
public:
    /// The client gave the call up; the wait for it ends now.
    void cancel();
    bool cancelled() const;
    /// The call has ended.
    void finish();
    /// Waits for finish() or cancel(); true when the call was cancelled first.
    bool wait_cancelled();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool cancelled_ = false;
    bool finished_ = false;
};

}  // namespace plumewise::framework::mcp
