#include "plumewise/testing/pty_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "spawn_arrays.hpp"

namespace plumewise::testing {

namespace {

int open_master(std::string& slave_name) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    slave_name = ::ptsname(master);
    return master;
}

/// Starts the program in a session of its own whose controlling terminal is `slave_name`, which
/// is also its three standard streams. No fork: a forked copy of a test process whose other
/// threads (a scripted server's, say) held an allocator lock at that moment would hang at its
/// first allocation, before it ever started the program.
pid_t spawn_on_terminal(const PtyRun& run, const std::string& slave_name) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened by the new session's leader, the terminal becomes its controlling one.
    posix_spawn_file_actions_addopen(&actions, 0, slave_name.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    std::vector<std::string> argv = run.argv;
    std::vector<std::string> env_texts = environment_texts(run.env);
    std::vector<char*> c_argv = c_strings(argv);
    std::vector<char*> c_env = c_strings(env_texts);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, c_argv[0], &actions, &attributes, c_argv.data(), c_env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    return pid;
}

}  // namespace

PtyResult run_in_pty(const PtyRun& run) {
    if (run.argv.empty()) throw std::invalid_argument("run_in_pty needs a program");
    std::string slave_name;
    const int master = open_master(slave_name);
    pid_t pid = -1;
    try {
        pid = spawn_on_terminal(run, slave_name);
    } catch (...) {
        ::close(master);
        throw;
    }

    PtyResult result;
    if (!run.typed.empty() && ::write(master, run.typed.data(), run.typed.size()) < 0) {
        ::kill(pid, SIGKILL);
    }
    const auto deadline = std::chrono::steady_clock::now() + run.time_limit;
    std::array<char, 4096> buffer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        if (fd.revents == 0) continue;
        const ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n > 0) {
            result.screen.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;  // EIO: every copy of the terminal's other end is closed, the program is done
        }
    }
    ::close(master);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace plumewise::testing
