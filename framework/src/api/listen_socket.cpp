#include "api/listen_socket.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "plumewise/framework/api/api_error.hpp"
#include "plumewise/framework/api/http_server.hpp"

namespace plumewise::framework::api {

namespace {

// A socket bound and listening at `address`, or -1 with errno set.
int listen_at(const addrinfo& address) {
    const int socket = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (socket < 0) return -1;
    // Address reuse lets a restart bind at once; port sharing (SO_REUSEPORT) would let a second
    // server bind and take half of the connections, so it stays off.
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (address.ai_family == AF_INET6) {
        const int no = 0;
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    }
    // A burst of connections waits in the queue rather than being dropped and retried a second later.
    if (::bind(socket, address.ai_addr, address.ai_addrlen) != 0 || ::listen(socket, SOMAXCONN) != 0) {
        const int failed = errno;
        ::close(socket);
        errno = failed;
        return -1;
    }
    return socket;
}

}  // namespace

int listen_on(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int failed = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); failed != 0) {
        throw ApiError::bind(::gai_strerror(failed));
    }
    std::string reason = "could not resolve to any address";
    int socket = -1;
    for (const addrinfo* address = found; address != nullptr && socket < 0; address = address->ai_next) {
        socket = listen_at(*address);
        if (socket < 0) reason = std::system_category().message(errno);
    }
    ::freeaddrinfo(found);
    if (socket < 0) throw ApiError::bind(reason);
    return socket;
}

int bound_port(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

}  // namespace plumewise::framework::api
