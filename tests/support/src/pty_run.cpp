#include "plumewise/testing/pty_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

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

/// In the child: the terminal becomes the controlling terminal and the three standard streams.
[[noreturn]] void exec_on_terminal(const PtyRun& run, const std::string& slave_name) {
    ::setsid();
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    if (slave < 0) ::_exit(127);
    for (int stream : {0, 1, 2}) ::dup2(slave, stream);
    if (slave > 2) ::close(slave);
    if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ::_exit(127);
    std::vector<std::string> argv = run.argv;
    std::vector<char*> c_argv;
    for (std::string& arg : argv) c_argv.push_back(arg.data());
    c_argv.push_back(nullptr);
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : run.env) env_texts.push_back(name + "=" + value);
    std::vector<char*> c_env;
    for (std::string& text : env_texts) c_env.push_back(text.data());
    c_env.push_back(nullptr);
    ::execve(c_argv[0], c_argv.data(), c_env.data());
    ::_exit(127);
}

}  // namespace

PtyResult run_in_pty(const PtyRun& run) {
    if (run.argv.empty()) throw std::invalid_argument("run_in_pty needs a program");
    std::string slave_name;
    const int master = open_master(slave_name);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) exec_on_terminal(run, slave_name);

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
