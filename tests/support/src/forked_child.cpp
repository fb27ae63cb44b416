#include "plumewise/testing/forked_child.hpp"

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

}  // namespace plumewise::testing
