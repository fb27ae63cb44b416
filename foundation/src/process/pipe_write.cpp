#include "process/pipe_write.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace plumewise::foundation::process {

namespace {

bool sigpipe_pending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

// SIGPIPE for a pipe write goes to the writing thread, so blocking it here and taking back the
// one this write raised leaves every other thread alone. A blocking write that the reader leaves
// half done returns its count and still raises the signal, so the check is on the signal itself.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    const bool already_pending = sigpipe_pending();
    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    if (!already_pending && sigpipe_pending()) {
        const timespec no_wait{};
        ::sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

}  // namespace plumewise::foundation::process
