#include "plumewise/foundation/process/child_process.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "process/pipe_write.hpp"
#include "process/spawn.hpp"

namespace plumewise::foundation::process {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Deadline {
public:
    explicit Deadline(std::optional<milliseconds> limit) {
        if (limit) at_ = Clock::now() + *limit;
    }
    bool limited() const { return at_.has_value(); }
    bool passed() const { return at_ && Clock::now() >= *at_; }
    /// What poll(2) takes: -1 for no limit, else the milliseconds left, rounded up.
    int poll_timeout() const {
        if (!at_) return -1;
        const auto left = std::chrono::ceil<milliseconds>(*at_ - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    /// The poll(2) time-out, at most `most` milliseconds.
    int poll_timeout_within(milliseconds most) const {
        const int left = poll_timeout();
        return left < 0 ? static_cast<int>(most.count()) : std::min(left, static_cast<int>(most.count()));
    }
    milliseconds left_or(milliseconds fallback) const {
        if (!at_) return fallback;
        return std::clamp(std::chrono::ceil<milliseconds>(*at_ - Clock::now()), milliseconds{0}, fallback);
    }

private:
    std::optional<Clock::time_point> at_;
};

/// One captured stream of the child.
struct Capture {
    files::UniqueFd& fd;
    std::string& into;
    std::size_t limit;
    OverLimit over_limit;

    enum class Read { More, Closed, OverLimit };

    Read read_some() {
        std::array<char, 65536> buffer;
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Read::More;
        if (got <= 0) {
            fd.reset();
            return Read::Closed;
        }
        const auto size = static_cast<std::size_t>(got);
        if (size > limit - into.size()) {
            into.append(buffer.data(), limit - into.size());
            return over_limit == OverLimit::Kill ? Read::OverLimit : Read::More;
        }
        into.append(buffer.data(), size);
        return Read::More;
    }
};

// How often a run that reads one answer looks whether the child has exited.
constexpr milliseconds kExitPoll{20};

/// Feeds the child's input and reads its output until every pipe is closed, the deadline passes
/// or an output goes over its limit; with `read_after_exit`, also until that long after the
/// child's exit, which `exited` then holds (the child is reaped).
Ending pump_streams(RunningChild& child, const ChildCommand& command, const Deadline& deadline, ChildResult& result,
                    std::optional<ExitStatus>& exited) {
    std::size_t written = 0;
    if (child.stdin_pipe && command.stdin_text.empty()) child.stdin_pipe.reset();
    std::array<Capture, 2> captures{Capture{child.stdout_pipe, result.out, command.stdout_limit, command.over_limit},
                                    Capture{child.stderr_pipe, result.err, command.stderr_limit, command.over_limit}};

    std::optional<Deadline> reading_ends;  // set once the child has exited
    while (child.stdin_pipe || child.stdout_pipe || child.stderr_pipe) {
        if (reading_ends && reading_ends->passed()) return Ending::Exited;
        if (deadline.passed()) return exited ? Ending::Exited : Ending::TimedOut;
        // Closed descriptors are -1, which poll(2) passes over.
        std::array<pollfd, 3> fds{pollfd{child.stdin_pipe.get(), POLLOUT, 0},
                                  pollfd{child.stdout_pipe.get(), POLLIN, 0},
                                  pollfd{child.stderr_pipe.get(), POLLIN, 0}};
        const int timeout = !command.read_after_exit ? deadline.poll_timeout()
                            : reading_ends           ? std::min(deadline.poll_timeout_within(kExitPoll), reading_ends->poll_timeout())
                                                     : deadline.poll_timeout_within(kExitPoll);
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            throw ProcessError(ProcessError::Kind::WaitFailed, command.argv.front(),
                               std::error_code(errno, std::generic_category()));
        }
        if (fds[0].revents != 0) {
            const std::string& text = command.stdin_text;
            const ssize_t sent = write_without_sigpipe(child.stdin_pipe.get(), text.data() + written, text.size() - written);
            if (sent > 0) written += static_cast<std::size_t>(sent);
            // EPIPE: the child stopped reading, which is its own affair.
            if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == text.size()) child.stdin_pipe.reset();
        }
        for (std::size_t index = 0; index < captures.size(); ++index) {
            if (fds[index + 1].revents == 0) continue;
            if (captures[index].read_some() == Capture::Read::OverLimit) return Ending::OutputTooLarge;
        }
        if (command.read_after_exit && !exited && (exited = child.try_wait())) reading_ends.emplace(*command.read_after_exit);
    }
    return Ending::Exited;
}

/// Waits for the child's exit under the deadline, killing it when the deadline passes first.
ExitStatus wait_under(RunningChild& child, const Deadline& deadline, Ending& ending) {
    if (!deadline.limited()) return child.wait();
    // The pipes are closed, so the child is about to exit; unless it closed them early.
    milliseconds pause{1};
    while (true) {
        if (std::optional<ExitStatus> status = child.try_wait()) return *status;
        if (deadline.passed()) {
            ending = Ending::TimedOut;
            child.kill();
            return child.wait();
        }
        std::this_thread::sleep_for(deadline.left_or(pause));
        pause = std::min(pause * 2, milliseconds{50});
    }
}

}  // namespace

ChildResult run_child(const ChildCommand& command) {
    const std::unique_ptr<RunningChild> child = spawn_child(command);
    const Deadline deadline(command.time_limit);
    ChildResult result;
    std::optional<ExitStatus> exited;
    result.ending = pump_streams(*child, command, deadline, result, exited);
    if (exited) {
        // Whatever the child left running in its group stays: it is no longer this run's.
        result.status = *exited;
    } else if (result.ending != Ending::Exited) {
        child->kill();
        result.status = child->wait();
    } else {
        result.status = wait_under(*child, deadline, result.ending);
    }
    return result;
}

}  // namespace plumewise::foundation::process
