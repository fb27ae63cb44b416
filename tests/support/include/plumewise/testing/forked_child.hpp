#pragma once

// Test code run in forked copies of the test process, for behaviour that needs real separate
// processes (file locks, racing writers) without a helper program.

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <functional>

namespace plumewise::testing {

/// A pipe whose ends close with it; closing the write end of every copy is a start signal.
class Pipe {
public:
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void close_read() { close_end(0); }
    void close_write() { close_end(1); }
    void send(char byte) const;
    /// The next byte, or '\0' once every writer has closed its end.
    char receive() const;

private:
    void close_end(int end);
    std::array<int, 2> ends_{-1, -1};
};

/// Runs `body` in a forked child that never returns into the test; its result is the exit status
/// (99 when it throws).
pid_t fork_child(const std::function<int()>& body);

/// Waits for the child and returns its raw wait status.
int wait_for(pid_t pid);

/// An exclusive flock(2) on `path` (created when missing), taken by a forked child without
/// waiting and held from the constructor until the object goes away, as another running process
/// would hold it.
class LockHeldByChild {
public:
    explicit LockHeldByChild(const std::filesystem::path& path);
    ~LockHeldByChild();
    LockHeldByChild(const LockHeldByChild&) = delete;
    LockHeldByChild& operator=(const LockHeldByChild&) = delete;

    /// Whether the child got the lock.
    bool held() const { return held_; }

private:
    Pipe ready_;
    Pipe release_;
    pid_t pid_ = -1;
    bool held_ = false;
};

}  // namespace plumewise::testing
