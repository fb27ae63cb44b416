#pragma once

// What ends serving. The real one is Ctrl-C; tests trigger their own.

#include <array>
#include <initializer_list>
#include <vector>

namespace plumewise::framework::api {

/// Promises that wait() returns once shutdown was asked for, or once cancel() was called.
class ShutdownSignal {
public:
    virtual ~ShutdownSignal() = default;
    virtual void wait() = 0;
    /// Ends a wait early, for a server that stopped on its own.
    virtual void cancel() = 0;
};

/// SIGINT (and any further `also` signals), watched through a handler of its own while the object
/// lives. For SIGINT the handler replaces an inherited "ignore" (a background job of a script
/// starts with SIGINT ignored); another signal that was ignored stays ignored (a run started
/// under nohup keeps going when the terminal goes). Unlike an ignored signal, a caught one does
/// not pass on to child programs. Several may live at once (a server beside the agent runs of its
/// calls): a signal wakes every one that watches it, and each one's end or cancel() only its own.
class InterruptSignal : public ShutdownSignal {
public:
    explicit InterruptSignal(std::initializer_list<int> also = {});
    ~InterruptSignal() override;
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

    /// Returns at once when the signal could not be watched, as if it had come.
    void wait() override;
    void cancel() override;
    /// The signal that ended the last wait; 0 when none did (cancelled, or not watched).
    int received() const { return received_; }

private:
    bool watching_ = false;
    int received_ = 0;
    std::vector<int> watched_;
    std::array<int, 2> pipe_{-1, -1};
    int slot_ = -1;  ///< its place among the live ones that the handler wakes
};

}  // namespace plumewise::framework::api
