#pragma once

#include <sys/types.h>

#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/foundation/process/child_process.hpp"

namespace plumewise::foundation::process {

/// A started child: owns it until it is reaped. Going away unreaped, it kills the child (with
/// its process group when it leads one) and reaps it, so that a failing caller leaves no
/// process behind.
class RunningChild {
public:
    RunningChild(pid_t pid, bool own_group, std::string program) : pid_(pid), own_group_(own_group), program_(std::move(program)) {}
    ~RunningChild();
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    /// SIGKILL to the child, or to its whole process group when it leads one.
    void kill() const;
    /// Blocks until the child has ended, leaving it to be reaped, so that its pid stays its own.
    void wait_until_ended() const;
    pid_t pid() const { return pid_; }
    /// The status when the child has ended, without waiting; throws ProcessError WaitFailed.
    std::optional<ExitStatus> try_wait();
    /// Waits for the child's end; throws ProcessError WaitFailed.
    ExitStatus wait();

    /// This process's ends of the child's piped streams; closed ones are empty.
    files::UniqueFd stdin_pipe;
    files::UniqueFd stdout_pipe;
    files::UniqueFd stderr_pipe;

private:
    std::optional<ExitStatus> reap(int options);

    pid_t pid_;
    bool own_group_;
    bool reaped_ = false;
    std::string program_;
};

/// Starts the command's program with its streams, environment and folder set up; the parent's
/// ends of the pipes are non-inheritable. Throws ProcessError NotFound or StartFailed.
std::unique_ptr<RunningChild> spawn_child(const ChildCommand& command);

}  // namespace plumewise::foundation::process
