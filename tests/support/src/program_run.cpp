#include "plumewise/testing/program_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "spawn_arrays.hpp"

extern char** environ;

namespace plumewise::testing {

namespace {

struct ChildPipe {
    int read = -1;
    int write = -1;
    ChildPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read = fds[0];
        write = fds[1];
    }
    ~ChildPipe() { close_both(); }
    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    void close_both() {
        close_fd(read);
        close_fd(write);
    }
};

/// Starts `argv` (looked up on this process's PATH) in a process group of its own, with the
/// streams `actions` sets up; throws when it cannot be started.
pid_t start_program(std::vector<std::string> argv, const std::optional<Environment>& env, const std::filesystem::path& cwd,
                    posix_spawn_file_actions_t& actions) {
    if (argv.empty()) throw std::invalid_argument("a program to run is needed");
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<char*> c_argv = c_strings(argv);
    std::vector<std::string> env_texts = env ? environment_texts(*env) : std::vector<std::string>();
    std::vector<char*> c_env = c_strings(env_texts);

    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, c_argv.data(), env ? c_env.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    return pid;
}

// waitpid past interruptions: the pid that ended, 0 (WNOHANG, still running) or -1.
int wait_pid(pid_t pid, int options = 0, int* status_out = nullptr) {
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid, &status, options)) < 0 && errno == EINTR) {}
    if (status_out && done == pid) *status_out = status;
    return done;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

}  // namespace

Environment current_environment() {
    Environment env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return env;
}

// util-linux's prlimit sets the limit on itself and then runs the program, so the cap holds from
// its first instruction.
ProgramRun with_memory_cap(ProgramRun run) {
    if (!run.memory_limit_mb) return run;
    const std::size_t mib = *run.memory_limit_mb;
    if (kAddressSanitizer) {
        if (!run.env) run.env = current_environment();
        std::string& options = (*run.env)["ASAN_OPTIONS"];
        options += (options.empty() ? "" : ":") + std::string("hard_rss_limit_mb=") + std::to_string(mib);
    } else {
        const std::vector<std::string> prefix{"prlimit", "--as=" + std::to_string(mib * 1024 * 1024), "--"};
        run.argv.insert(run.argv.begin(), prefix.begin(), prefix.end());
    }
    return run;
}

std::filesystem::path built_program(std::string_view name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

namespace {

// A child starts as a copy of this process, and the system counts that copy's resident memory
// (a test process's can be hundreds of MB) into the child's peak. GNU time, itself a small
// process, starts the program as its own child and writes that child's peak alone.
ProgramRun with_peak_taken(ProgramRun run, const std::filesystem::path& report) {
    const std::vector<std::string> prefix{"/usr/bin/time", "--format=%M", "--output=" + report.string(), "--"};
    run.argv.insert(run.argv.begin(), prefix.begin(), prefix.end());
    return run;
}

// The last line of time's report is the figure; a line before it may tell of a signal.
long peak_reported(const std::filesystem::path& report) {
    std::ifstream in(report);
    std::string line, last;
    while (std::getline(in, line)) {
        if (!line.empty()) last = line;
    }
    return last.empty() ? 0 : std::stol(last);
}

}  // namespace

ProgramResult run_program(const ProgramRun& requested) {
    if (requested.argv.empty()) throw std::invalid_argument("run_program needs a program");
    std::optional<ScratchDir> peak_folder;
    if (requested.peak_memory) peak_folder.emplace();
    const std::filesystem::path peak_report = peak_folder ? peak_folder->path() / "peak" : std::filesystem::path();
    const ProgramRun run =
        peak_folder ? with_peak_taken(with_memory_cap(requested), peak_report) : with_memory_cap(requested);
    ChildPipe in, out, err;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    const pid_t pid = start_program(run.argv, run.env, run.cwd, actions);
    ChildPipe::close_fd(in.read);
    ChildPipe::close_fd(out.write);
    ChildPipe::close_fd(err.write);

    ProgramResult result;
    size_t written = 0;
    if (run.stdin_text.empty()) ChildPipe::close_fd(in.write);
    auto deadline = std::chrono::steady_clock::now() + run.time_limit;
    std::array<char, 65536> buffer;
    while (out.read >= 0 || err.read >= 0) {
        std::array<pollfd, 3> fds{pollfd{out.read, POLLIN, 0}, pollfd{err.read, POLLIN, 0},
                                  pollfd{in.write, POLLOUT, 0}};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        if (fds[2].revents != 0) {
            ssize_t n = ::write(in.write, run.stdin_text.data() + written, run.stdin_text.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 || written == run.stdin_text.size()) ChildPipe::close_fd(in.write);
        }
        for (auto [index, target] : {std::pair{0, &result.out}, std::pair{1, &result.err}}) {
            if (fds[index].revents == 0) continue;
            int& fd = index == 0 ? out.read : err.read;
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) target->append(buffer.data(), static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) ChildPipe::close_fd(fd);
        }
    }
    ChildPipe::close_fd(in.write);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (peak_folder) result.peak_rss_kib = peak_reported(peak_report);
    return result;
}

namespace {

bool is_running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the parenthesised program name, which may hold blanks itself.
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= line.size()) return false;
    const char state = line[name_end + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace

bool process_ends_soon(int pid) {
    for (int waited = 0; waited < 100 && is_running(pid); ++waited) ::usleep(10'000);
    return !is_running(pid);
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::optional<Environment>& env,
                                     const std::filesystem::path& log_file, bool ready_pipe,
                                     const std::filesystem::path& cwd) {
    ChildPipe ready;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (ready_pipe) posix_spawn_file_actions_adddup2(&actions, ready.write, 3);
    pid_ = start_program(argv, env, cwd, actions);
    if (ready_pipe) {
        ready_fd_ = ready.read;
        ready.read = -1;
    }
}

std::string BackgroundProgram::ready_line(std::chrono::milliseconds limit) {
    if (ready_fd_ < 0) throw std::logic_error("the program has no ready pipe");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("the program did not get ready in time");
        pollfd fd{ready_fd_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) throw std::runtime_error("poll failed");
        if (fd.revents == 0) continue;
        char byte = 0;
        const ssize_t n = ::read(ready_fd_, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the program ended before it got ready");
        if (byte == '\n') return line;
        line += byte;
    }
}

BackgroundProgram::~BackgroundProgram() {
    ChildPipe::close_fd(ready_fd_);
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    for (int waited = 0; waited < 100 && running(); ++waited) ::usleep(10'000);
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    wait_pid(pid_);
}

bool BackgroundProgram::running() {
    int status = 0;
    if (!reaped_ && wait_pid(pid_, WNOHANG, &status) != 0) {
        reaped_ = true;
        if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
    }
    return !reaped_;
}

bool BackgroundProgram::ends_within(std::chrono::microseconds limit) {
    if (!running()) return true;
    // A pidfd turns readable when the program ends, so the wait returns at once then.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) throw std::runtime_error(std::string("pidfd_open failed: ") + std::strerror(errno));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    const timespec timeout{.tv_sec = seconds.count(),
                           .tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(limit - seconds).count()};
    pollfd fd{pidfd, POLLIN, 0};
    while (::ppoll(&fd, 1, &timeout, nullptr) < 0 && errno == EINTR) {}
    ChildPipe::close_fd(pidfd);
    return !running();
}

void BackgroundProgram::kill_group() {
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    wait_pid(pid_);
    reaped_ = true;
}

// The program writes its log itself, with nothing in between: once it has ended, all it wrote is
// there. A watcher beside it reads the log from where it ended before the program started (an
// earlier run's lines do not count) and announces the first whole line that holds the marker. Its
// parent is the program (the shell's pid, kept through exec), so a change of parent tells it that
// the program has ended, zombie or not; it then reads the rest once and closes the ready pipe.
std::vector<std::string> ready_when_output_contains(const std::string& marker, const std::vector<std::string>& argv,
                                                    const std::filesystem::path& cwd) {
    static constexpr const char* kWrapper = R"(cd "$1" || exit 1
marker=$2
shift 2
exec 4</proc/self/fd/1
cat <&4 >/dev/null
program_runs() {
  local stat
  read -r stat </proc/$BASHPID/stat || return 1
  set -- ${stat##*) }
  [ "$2" = "$$" ]
}
{
  exec 1>/dev/null 2>&1
  partial=
  while :; do
    program_runs; running=$?
    while IFS= read -r -u 4 line; do
      case $partial$line in *"$marker"*) echo ready >&3; exit ;; esac
      partial=
    done
    partial+=$line
    [ $running = 0 ] || exit
    sleep 0.01
  done
} &
exec "$@" 3>&- 4<&-)";
    std::vector<std::string> wrapped = {"bash", "-c", kWrapper, "ready-wrapper", cwd.string(), marker};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

}  // namespace plumewise::testing
