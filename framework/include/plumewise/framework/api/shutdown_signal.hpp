#pragma once

// What ends serving. The real one is Ctrl-C; tests trigger their own.

namespace plumewise::framework::api {

/// Promises that wait() returns once shutdown was asked for, or once cancel() was called.
class ShutdownSignal {
public:
    virtual ~ShutdownSignal() = default;
    virtual void wait() = 0;
    /// Ends a wait early, for a server that stopped on its own.
    virtual void cancel() = 0;
};

/// SIGINT, watched through a handler of its own while the object lives. The handler replaces an
/// inherited "ignore" (a background job of a script starts with SIGINT ignored), and, unlike an
/// ignored signal, a caught one does not pass on to child programs. Only one may live at a time.
class InterruptSignal : public ShutdownSignal {
public:
    InterruptSignal();
    ~InterruptSignal() override;
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

    /// Returns at once when the signal could not be watched, as if it had come.
    void wait() override;
    void cancel() override;

private:
    bool watching_ = false;
};

}  // namespace plumewise::framework::api
