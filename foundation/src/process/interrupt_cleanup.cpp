#include "plumewise/foundation/process/interrupt_cleanup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/foundation/platform/once.hpp"
#include "process/child_registry.hpp"

namespace plumewise::foundation::process {

namespace {

int g_signal_pipe[2] = {-1, -1};
// Set before the clean-up removes anything: what fails from then on may fail for its removal.
std::atomic<bool> g_interrupted = false;

// Only what a signal handler may do: the removal runs on the watching thread.
void on_signal(int signal) {
    const int saved = errno;  // the interrupted thread may be about to read it
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

void watch_for_signal() {
    unsigned char signal = 0;
    while (::read(g_signal_pipe[0], &signal, 1) < 0 && errno == EINTR) {
    }
    if (signal == 0) return;
    g_interrupted = true;
    // A second signal while the clean-up runs ends the program at once.
    ::signal(signal, SIG_DFL);
    end_waited_children();
    files::remove_folders_left_at_end();
    files::remove_temp_files_left_at_end();
    ::raise(signal);
}

bool has_default_action(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_DFL;
}

}  // namespace

void remove_left_folders_on_interrupt() {
    static platform::Once once;
    once.call([] {
        if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
        bool watched = false;
        for (const int signal : {SIGINT, SIGTERM}) {
            if (!has_default_action(signal)) continue;
            struct sigaction action {};
            action.sa_handler = on_signal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            watched = ::sigaction(signal, &action, nullptr) == 0 || watched;
        }
        if (watched) std::thread(watch_for_signal).detach();
    });
}

void end_by_the_interrupt_if_one_came() {
    if (!g_interrupted) return;
    // The clean-up ends the program by the signal once it is done.
    for (;;) ::pause();
}

}  // namespace plumewise::foundation::process
