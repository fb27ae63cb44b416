#include "plumewise/framework/api/shutdown_signal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

namespace plumewise::framework::api {

namespace {

// Several may live at once (a server beside the agent runs of two tool calls), each with a pipe
// of its own. The handler may only make async-signal-safe calls: it writes the signal's number,
// as one byte, to the pipe of every live one that watches the signal.
struct Watcher {
    std::atomic<int> write_fd{-1};
    std::atomic<std::uint64_t> signals{0};
};

constexpr std::size_t kMaxWatchers = 32;
std::array<Watcher, kMaxWatchers> g_watchers;
// Handlers running now: a pipe is closed only once none may still be writing to it.
std::atomic<int> g_in_handler{0};

// Which signals carry the handler, and what each had before: guarded by g_install_mutex.
std::mutex g_install_mutex;
std::array<int, NSIG> g_installs{};
struct sigaction g_previous[NSIG] {};
std::array<bool, kMaxWatchers> g_taken{};

std::uint64_t bit(int signal) { return std::uint64_t{1} << signal; }

extern "C" void on_interrupt(int signal) {
    const int saved = errno;
    g_in_handler.fetch_add(1);
    const char number = static_cast<char>(signal);
    for (Watcher& watcher : g_watchers) {
        if ((watcher.signals.load() & bit(signal)) == 0) continue;
        const int fd = watcher.write_fd.load();
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
        }
    }
    g_in_handler.fetch_sub(1);
    errno = saved;
}

// For SIGINT an inherited "ignore" is replaced; another ignored signal stays ignored.
bool install(int signal) {
    if (g_installs[signal] > 0) {
        ++g_installs[signal];
        return true;
    }
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(signal, &action, &g_previous[signal]) != 0) return false;
    if (signal != SIGINT && g_previous[signal].sa_handler == SIG_IGN) {
        ::sigaction(signal, &g_previous[signal], nullptr);
        return false;
    }
    g_installs[signal] = 1;
    return true;
}

void uninstall(int signal) {
    if (--g_installs[signal] == 0) ::sigaction(signal, &g_previous[signal], nullptr);
}

}  // namespace

InterruptSignal::InterruptSignal(std::initializer_list<int> also) {
    if (::pipe2(pipe_.data(), O_CLOEXEC) != 0) return;
    const std::lock_guard lock(g_install_mutex);
    for (std::size_t index = 0; index < kMaxWatchers && slot_ < 0; ++index) {
        if (!g_taken[index]) slot_ = static_cast<int>(index);
    }
    if (slot_ < 0) return;
    // The pipe is published before a handler is installed, so that no signal falls between them.
    Watcher& watcher = g_watchers[static_cast<std::size_t>(slot_)];
    watcher.write_fd.store(pipe_[1]);
    watcher.signals.store(bit(SIGINT));
    if (!install(SIGINT)) {
        watcher.signals.store(0);
        watcher.write_fd.store(-1);
        return;
    }
    g_taken[static_cast<std::size_t>(slot_)] = true;
    watching_ = true;
    watched_.push_back(SIGINT);
    for (const int signal : also) {
        if (signal <= 0 || signal >= NSIG || signal == SIGINT || signal >= 64) continue;
        watcher.signals.fetch_or(bit(signal));
        if (install(signal)) {
            watched_.push_back(signal);
        } else {
            watcher.signals.fetch_and(~bit(signal));
        }
    }
}

InterruptSignal::~InterruptSignal() {
    if (watching_) {
        const std::lock_guard lock(g_install_mutex);
        Watcher& watcher = g_watchers[static_cast<std::size_t>(slot_)];
        watcher.signals.store(0);
        watcher.write_fd.store(-1);
        // A handler that read the descriptor before it was cleared finishes its write first.
        while (g_in_handler.load() != 0) std::this_thread::yield();
        for (const int signal : watched_) uninstall(signal);
        g_taken[static_cast<std::size_t>(slot_)] = false;
    }
    for (int& fd : pipe_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void InterruptSignal::wait() {
    if (!watching_) return;
    char byte = 0;
    while (::read(pipe_[0], &byte, 1) < 0 && errno == EINTR) {
    }
    received_ = static_cast<unsigned char>(byte);
}

void InterruptSignal::cancel() {
    if (!watching_) return;
    const char none = 0;
    [[maybe_unused]] const ssize_t written = ::write(pipe_[1], &none, 1);
}

}  // namespace plumewise::framework::api
