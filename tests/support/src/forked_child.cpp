/*
 * Forks child processes that talk to the test through one-byte pipes, chiefly to hold a file lock
 * from another process. The child reports its lock attempt on one pipe, then blocks on the other
 * until the destructor closes it and reaps the child.
 */
#include "plumewise/testing/forked_child.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace plumewise::testing {

Pipe::Pipe() {
    if (::pipe(ends_.data()) != 0) throw std::system_error(errno, std::system_category());
}

Pipe::~Pipe() {
    close_read();
    close_write();
}

void Pipe::send(char byte) const { (void)!::write(ends_[1], &byte, 1); }

char Pipe::receive() const {
    char byte = '\0';
    return ::read(ends_[0], &byte, 1) == 1 ? byte : '\0';
}

void Pipe::close_end(int end) {
    if (ends_[end] >= 0) ::close(std::exchange(ends_[end], -1));
}

pid_t fork_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Stays the exit code when the body throws, so an exception never unwinds into the copied test
    // run.
    int status = 99;
    try {
        status = body();
    } catch (...) {
    }
    ::_exit(status);
}

int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

LockHeldByChild::LockHeldByChild(const std::filesystem::path& path) {
    pid_ = fork_child([&] {
        ready_.close_read();
        // The child must drop its own write end, or its read below would never see end of file
        // when the parent closes.
        release_.close_write();
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ready_.send(locked ? 'l' : 'x');
        release_.receive();
        return locked ? 0 : 1;
    });
    ready_.close_write();
    release_.close_read();
    held_ = ready_.receive() == 'l';
}

LockHeldByChild::~LockHeldByChild() {
    release_.close_write();
    wait_for(pid_);
}

}  // namespace plumewise::testing
