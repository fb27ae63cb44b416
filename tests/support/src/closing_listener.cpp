/*
 * Listens on a loopback port and closes each connection as soon as it is accepted, counting them.
 * The constructor binds and starts the thread that accepts; the destructor stops it.
 */
#include "plumewise/testing/closing_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace plumewise::testing {

ClosingListener::ClosingListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address holds port 0, so bind lets the kernel pick a free port; getsockname then
    // overwrites the address with the chosen one.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 64) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on a loopback port");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        while (!stopping_) {
            pollfd waiting{.fd = socket_, .events = POLLIN, .revents = 0};
            // A short poll so that the destructor's stop is seen; the test never waits on it.
            if (::poll(&waiting, 1, 100) <= 0) continue;
            const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            // Counted before the close, so the count already rises before the client can see its
            // connection end.
            ++accepted_;
            ::close(connection);
        }
    });
}

ClosingListener::~ClosingListener() {
    stopping_ = true;
    // Joined before the close, so the thread never polls a closed descriptor.
    thread_.join();
    ::close(socket_);
}

}  // namespace plumewise::testing
