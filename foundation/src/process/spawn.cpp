#include "process/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <array>
#include <cerrno>
#include <cstdlib>

#include "process/child_registry.hpp"
#include "process/program_lookup.hpp"

extern char** environ;

namespace plumewise::foundation::process {

namespace fs = std::filesystem;

namespace {

std::error_code system_error(int error) { return {error, std::generic_category()}; }

struct Pipe {
    files::UniqueFd read;
    files::UniqueFd write;
};

Pipe make_pipe(const std::string& program) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessError(ProcessError::Kind::StartFailed, program, system_error(errno));
    return {files::UniqueFd(fds[0]), files::UniqueFd(fds[1])};
}

/// How the child's standard streams are set up, both as posix_spawn's file actions and as the
/// plan a forked child follows.
class FileActions {
public:
    struct Stream {
        int dev_null_flags = -1;  ///< set: opened on /dev/null with these flags
        int source = -1;          ///< set: a duplicate of this descriptor
    };

    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    const posix_spawn_file_actions_t* get() const { return &actions_; }

    void open_dev_null(int target, int flags) {
        posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0);
        streams_[target].dev_null_flags = flags;
    }
    void duplicate(int source, int target) {
        posix_spawn_file_actions_adddup2(&actions_, source, target);
        streams_[target].source = source;
    }
    void change_folder(const fs::path& folder) {
        posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
        folder_ = folder.native();
    }
    const Stream& stream(int target) const { return streams_[target]; }
    /// Empty: the folder stays this process's.
    const std::string& folder() const { return folder_; }

private:
    posix_spawn_file_actions_t actions_;
    std::array<Stream, 3> streams_;
    std::string folder_;
};

class SpawnAttributes {
public:
    explicit SpawnAttributes(bool own_group) {
        posix_spawnattr_init(&attributes_);
        // The child starts with no blocked signal and default actions, whatever this thread or
        // process changed (an ignored SIGPIPE, say, would otherwise reach the program).
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (own_group) {
            flags |= POSIX_SPAWN_SETPGROUP;
            posix_spawnattr_setpgroup(&attributes_, 0);
        }
        posix_spawnattr_setflags(&attributes_, flags);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// The child's ends of the pipes must stay open until the child has been started.
using ChildEnds = std::vector<files::UniqueFd>;

/// Connects child descriptor `target` as the mode says; a captured stream gets a pipe whose
/// parent end is returned.
files::UniqueFd connect_output(FileActions& actions, int target, Output mode, const std::string& program,
                              ChildEnds& child_ends) {
    switch (mode) {
        case Output::Inherit: return {};
        case Output::Discard: actions.open_dev_null(target, O_WRONLY); return {};
        case Output::Capture: break;
    }
    Pipe pipe = make_pipe(program);
    actions.duplicate(pipe.write.get(), target);
    child_ends.push_back(std::move(pipe.write));
    return std::move(pipe.read);
}

files::UniqueFd connect_input(FileActions& actions, Input mode, const std::string& program, ChildEnds& child_ends) {
    switch (mode) {
        case Input::Inherit: return {};
        case Input::Null: actions.open_dev_null(0, O_RDONLY); return {};
        case Input::Text: break;
    }
    Pipe pipe = make_pipe(program);
    actions.duplicate(pipe.read.get(), 0);
    // Written in a poll loop: a full pipe must not block the reading of the child's output.
    ::fcntl(pipe.write.get(), F_SETFL, ::fcntl(pipe.write.get(), F_GETFL) | O_NONBLOCK);
    child_ends.push_back(std::move(pipe.read));
    return std::move(pipe.write);
}

#ifdef __linux__
// Tells the parent why the child could not become the program, and ends the child.
[[noreturn]] void report_failure(int report) {
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

// Runs in the forked child of a threaded program: only calls that are safe there, no allocation.
// Every signal is blocked on entry, so none reaches the parent's handlers in this copy of it.
[[noreturn]] void become_program(const FileActions& actions, bool own_group, pid_t parent, const char* executable,
                                 char* const* argv, char* const* envp, int report) {
    if (own_group) ::setpgid(0, 0);
    // The child dies with the thread that started it; a parent gone already is caught here.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    for (int target = 0; target < 3; ++target) {
        const FileActions::Stream& stream = actions.stream(target);
        int source = stream.source;
        if (stream.dev_null_flags >= 0) {
            source = ::open("/dev/null", stream.dev_null_flags);
            if (source < 0) report_failure(report);
        }
        if (source >= 0 && ::dup2(source, target) < 0) report_failure(report);
        if (stream.dev_null_flags >= 0 && source > 2) ::close(source);
    }
    if (!actions.folder().empty() && ::chdir(actions.folder().c_str()) != 0) report_failure(report);
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(executable, argv, envp);
    report_failure(report);
}

/// posix_spawn with the parent-death signal, which posix_spawn cannot set: fork and exec, the
/// child's failure to become the program read back through a pipe that its exec closes.
int fork_spawn(pid_t& pid, const char* executable, const FileActions& actions, bool own_group, char* const* argv,
               char* const* envp) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t parent = ::getpid();
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pid = ::fork();
    if (pid == 0) become_program(actions, own_group, parent, executable, argv, envp, report[1]);
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return fork_error;
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    return 0;
}
#endif

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::optional<std::string_view> path_variable(const ChildCommand& command) {
    if (command.environment) {
        auto found = command.environment->find("PATH");
        if (found == command.environment->end()) return std::nullopt;
        return found->second;
    }
    const char* value = std::getenv("PATH");
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

}  // namespace

RunningChild::~RunningChild() {
    if (reaped_) return;
    kill();
    try {
        wait();
    } catch (const ProcessError&) {
        // Nothing is left to reap.
    }
}

void RunningChild::kill() const {
    if (!reaped_) ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
}

void RunningChild::wait_until_ended() const {
    if (reaped_) return;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

std::optional<ExitStatus> RunningChild::try_wait() { return reap(WNOHANG); }

ExitStatus RunningChild::wait() { return *reap(0); }

std::optional<ExitStatus> RunningChild::reap(int options) {
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
    }
    if (done < 0) {
        const int error = errno;
        reaped_ = true;  // ECHILD: the system no longer knows it
        forget_waited_child(pid_);
        throw ProcessError(ProcessError::Kind::WaitFailed, program_, system_error(error));
    }
    if (done == 0) return std::nullopt;
    reaped_ = true;
    forget_waited_child(pid_);
    stop_if_children_ended();
    if (WIFSIGNALED(status)) return ExitStatus{.signal = WTERMSIG(status)};
    return ExitStatus{.code = WEXITSTATUS(status)};
}

std::unique_ptr<RunningChild> spawn_child(const ChildCommand& command) {
    if (command.argv.empty()) throw std::invalid_argument("a child command needs a program");
    const std::string& program = command.argv.front();
    if (!command.working_dir.empty()) {
        std::error_code ignored;
        if (!fs::is_directory(command.working_dir, ignored)) {
            throw ProcessError(ProcessError::Kind::StartFailed, program, system_error(ENOENT),
                               "working folder " + command.working_dir.string());
        }
    }
    const std::optional<fs::path> executable = find_program(program, path_variable(command), command.working_dir);
    if (!executable) throw ProcessError(ProcessError::Kind::NotFound, program, system_error(ENOENT));

    FileActions actions;
    ChildEnds child_ends;
    files::UniqueFd stdin_pipe = connect_input(actions, command.stdin_mode, program, child_ends);
    files::UniqueFd stdout_pipe = connect_output(actions, 1, command.stdout_mode, program, child_ends);
    files::UniqueFd stderr_pipe = connect_output(actions, 2, command.stderr_mode, program, child_ends);
    if (!command.working_dir.empty()) actions.change_folder(command.working_dir);
    SpawnAttributes attributes(command.own_process_group);

    std::vector<std::string> argv = command.argv;
    std::vector<char*> c_argv = c_strings(argv);
    std::vector<std::string> env_texts;
    if (command.environment) {
        for (const auto& [name, value] : *command.environment) env_texts.push_back(name + "=" + value);
    }
    std::vector<char*> c_env = c_strings(env_texts);

    pid_t pid = 0;
    {
        auto registry = lock_child_registry();
        // A program ending on a signal starts nothing more: a retry would outlive it.
        if (children_ended()) {
            registry.unlock();
            stop_if_children_ended();
        }
        char* const* envp = command.environment ? c_env.data() : environ;
#ifdef __linux__
        const int failed = command.die_with_parent
                               ? fork_spawn(pid, executable->c_str(), actions, command.own_process_group, c_argv.data(), envp)
                               : ::posix_spawn(&pid, executable->c_str(), actions.get(), attributes.get(), c_argv.data(), envp);
#else
        const int failed = ::posix_spawn(&pid, executable->c_str(), actions.get(), attributes.get(), c_argv.data(), envp);
#endif
        if (failed != 0) throw ProcessError(ProcessError::Kind::StartFailed, program, system_error(failed));
        register_waited_child(pid);
    }

    child_ends.clear();  // only the child holds them now, so its exit ends our reads

    auto child = std::make_unique<RunningChild>(pid, command.own_process_group, program);
    child->stdin_pipe = std::move(stdin_pipe);
    child->stdout_pipe = std::move(stdout_pipe);
    child->stderr_pipe = std::move(stderr_pipe);
    return child;
}

}  // namespace plumewise::foundation::process
