#include "plumewise/testing/reserved_port.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

namespace plumewise::testing {

namespace {

// Below the ephemeral range Linux uses by default (32768-60999).
constexpr int kFirstPort = 20000;
constexpr int kPortCount = 12000;

bool bindable(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// One lock file for every port, shared by the test processes of every suite on this machine
// whatever their TMPDIR, so that nothing is added per port: a reservation is a lock on the port's
// byte through an open file of its own (locks of one open file never exclude each other, so this
// process's own reservations exclude each other too), held open on purpose so that it lasts as
// long as this process.
bool lock_for_this_process(int port) {
    const int fd = ::open("/tmp/plumewise-test-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // Whatever this process's umask, other accounts' test processes take their ports here too.
    ::fchmod(fd, 0666);
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = port;
    byte.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &byte) == 0) return true;
    ::close(fd);
    return false;
}

}  // namespace

int reserved_port() {
    std::random_device seed;
    const int start = static_cast<int>(seed() % kPortCount);
    for (int step = 0; step < kPortCount; ++step) {
        const int port = kFirstPort + (start + step) % kPortCount;
        if (lock_for_this_process(port) && bindable(port)) return port;
    }
    throw std::runtime_error("no port left to reserve on 127.0.0.1");
}

}  // namespace plumewise::testing
