#include "plumewise/framework/api/shutdown_signal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace plumewise::framework::api {

namespace {

// The handler may only make async-signal-safe calls: it writes one byte to a pipe that wait() reads.
int g_wake_pipe[2] = {-1, -1};
struct sigaction g_previous {};

extern "C" void on_interrupt(int) {
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(g_wake_pipe[1], "i", 1);
    errno = saved;
}

}  // namespace

InterruptSignal::InterruptSignal() {
    if (::pipe2(g_wake_pipe, O_CLOEXEC) != 0) return;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    watching_ = ::sigaction(SIGINT, &action, &g_previous) == 0;
}

InterruptSignal::~InterruptSignal() {
    if (watching_) ::sigaction(SIGINT, &g_previous, nullptr);
    for (int& fd : g_wake_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void InterruptSignal::wait() {
    if (!watching_) return;
    char byte = 0;
    while (::read(g_wake_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
}

void InterruptSignal::cancel() {
    if (watching_) [[maybe_unused]] const ssize_t written = ::write(g_wake_pipe[1], "c", 1);
}

}  // namespace plumewise::framework::api
