/*
 * Starts a program that runs on apart from this process. The caller finds the executable and
 * prepares the arguments, then forks a middle process that opens a session, forks again and exits;
 * the second child becomes the program with its standard streams on /dev/null. Only the middle
 * process is waited for, so its status covers the session and the second fork, while an exec that
 * fails later is not reported to the caller.
 */
#include "plumewise/foundation/process/detached_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "plumewise/foundation/process/child_process.hpp"
#include "process/child_registry.hpp"
#include "process/errno_code.hpp"
#include "process/program_lookup.hpp"

extern char** environ;

namespace plumewise::foundation::process {

namespace {

// Runs in the forked children, so only calls that are safe after fork in a threaded program.
[[noreturn]] void become_program(const char* executable, char* const* argv) {
    const int null_device = ::open("/dev/null", O_RDWR);
    if (null_device < 0) ::_exit(127);
    for (int stream = 0; stream < 3; ++stream) ::dup2(null_device, stream);
    // A descriptor of 0 to 2 is itself one of the standard streams, so closing it would undo the
    // loop's work.
    if (null_device > 2) ::close(null_device);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(executable, argv, environ);
    ::_exit(127);
}

// The middle process leads the new session and ends at once, so the program is handed to the
// system's reaper instead of staying this process's child.
[[noreturn]] void start_in_new_session(const char* executable, char* const* argv) {
    if (::setsid() < 0) ::_exit(127);
    const pid_t program = ::fork();
    if (program == 0) become_program(executable, argv);
    ::_exit(program < 0 ? 127 : 0);
}

}  // namespace

void start_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::invalid_argument("a detached start needs a program");
    const std::string& program = argv.front();
    const char* path = std::getenv("PATH");
    const std::optional<std::filesystem::path> executable =
        find_program(program, path ? std::optional<std::string_view>(path) : std::nullopt, {});
    if (!executable) throw ProcessError(ProcessError::Kind::NotFound, program, std::make_error_code(std::errc::no_such_file_or_directory));

    // Built before the fork, as allocating in the child could deadlock on a lock another thread
    // held. c_argv points into these strings, so they must stay unchanged until then.
    std::vector<std::string> texts = argv;
    std::vector<char*> c_argv;
    for (std::string& text : texts) c_argv.push_back(text.data());
    c_argv.push_back(nullptr);
    const std::string executable_text = executable->string();

    pid_t middle = 0;
    {
        // Held from the fork to the registration, so that reap_orphans, which checks the registry
        // under this lock, cannot take the middle process's status first.
        const auto registry = lock_child_registry();
        middle = ::fork();
        if (middle < 0) throw ProcessError(ProcessError::Kind::StartFailed, program, last_error());
        if (middle == 0) start_in_new_session(executable_text.c_str(), c_argv.data());
        register_waited_child(middle);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    forget_waited_child(middle);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw ProcessError(ProcessError::Kind::StartFailed, program, std::make_error_code(std::errc::resource_unavailable_try_again));
    }
}

}  // namespace plumewise::foundation::process
