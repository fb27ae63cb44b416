#include "plumewise/framework/api/shutdown_signal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace plumewise::framework::api {

namespace {

// The handler may only make async-signal-safe calls: it writes the signal's number, as one byte,
// to a pipe that wait() reads.
int g_wake_pipe[2] = {-1, -1};
struct sigaction g_previous[NSIG] {};

extern "C" void on_interrupt(int signal) {
    const int saved = errno;
    const char number = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_wake_pipe[1], &number, 1);
    errno = saved;
}

}  // namespace

InterruptSignal::InterruptSignal(std::initializer_list<int> also) {
    if (::pipe2(g_wake_pipe, O_CLOEXEC) != 0) return;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    watching_ = ::sigaction(SIGINT, &action, &g_previous[SIGINT]) == 0;
    if (!watching_) return;
    watched_.push_back(SIGINT);
    for (const int signal : also) {
        if (signal <= 0 || signal >= NSIG || signal == SIGINT) continue;
        if (::sigaction(signal, &action, &g_previous[signal]) != 0) continue;
        if (g_previous[signal].sa_handler == SIG_IGN) {
            ::sigaction(signal, &g_previous[signal], nullptr);
            continue;
        }
        watched_.push_back(signal);
    }
}

InterruptSignal::~InterruptSignal() {
    for (const int signal : watched_) ::sigaction(signal, &g_previous[signal], nullptr);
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
    received_ = static_cast<unsigned char>(byte);
}

void InterruptSignal::cancel() {
    if (!watching_) return;
    const char none = 0;
    [[maybe_unused]] const ssize_t written = ::write(g_wake_pipe[1], &none, 1);
}

}  // namespace plumewise::framework::api
