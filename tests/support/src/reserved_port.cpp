#include "plumewise/testing/reserved_port.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <string>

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

// Held open on purpose: the lock lasts as long as this process.
bool lock_for_this_process(const std::string& folder, int port) {
    const std::string path = folder + "/" + std::to_string(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    ::close(fd);
    return false;
}

}  // namespace

int reserved_port() {
    const std::string folder = "/tmp/plumewise-test-ports";
    ::mkdir(folder.c_str(), 01777);
    std::random_device seed;
    const int start = static_cast<int>(seed() % kPortCount);
    for (int step = 0; step < kPortCount; ++step) {
        const int port = kFirstPort + (start + step) % kPortCount;
        if (lock_for_this_process(folder, port) && bindable(port)) return port;
    }
    throw std::runtime_error("no port left to reserve on 127.0.0.1");
}

}  // namespace plumewise::testing
