/*
 * Serves one HTTP exchange over a non-blocking socket: the request comes out of a string held in
 * memory, while the response goes straight to the descriptor. Reading just moves an offset through
 * that string and never touches the socket. Writing pairs a poll with a send, and the same poll
 * helper answers whether more can be written.
 */
#include "api/socket_stream.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plumewise::framework::api {

// The deadline is fixed once, so a poll interrupted by a signal resumes with the time that is
// left, not the full limit.
bool wait_for(int socket, short events, std::chrono::milliseconds limit) {
    pollfd watched{.fd = socket, .events = events, .revents = 0};
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait without end, so an overrun deadline is clamped
        // to 0, which checks once and returns.
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        // poll also reports POLLERR and POLLHUP unasked, so true can mean that the next socket
        // call fails at once.
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

void numeric_address(const sockaddr* address, socklen_t length, std::string& ip, int& port) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    // On failure `ip` and `port` keep the caller's values.
    if (::getnameinfo(address, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return;
    }
    ip = host;
    port = std::atoi(service);
}

SocketStream::SocketStream(int socket, std::string request, std::chrono::milliseconds write_timeout)
    : socket_(socket), request_(std::move(request)), write_timeout_(write_timeout) {}

bool SocketStream::is_readable() const { return taken_ < request_.size(); }

bool SocketStream::is_writable() const { return wait_for(socket_, POLLOUT, write_timeout_); }

ssize_t SocketStream::read(char* ptr, size_t size) {
    // With 10 bytes held and 8 taken, a read of 4 yields 2 and the next one yields 0, the end of
    // the stream.
    const std::size_t count = std::min(size, request_.size() - taken_);
    std::memcpy(ptr, request_.data() + taken_, count);
    taken_ += count;
    return static_cast<ssize_t>(count);
}

ssize_t SocketStream::write(const char* ptr, size_t size) {
    for (;;) {
        if (!wait_for(socket_, POLLOUT, write_timeout_)) return -1;
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the process. The count returned may be less than `size`.
        const ssize_t sent = ::send(socket_, ptr, size, MSG_NOSIGNAL);
        if (sent >= 0 || (errno != EAGAIN && errno != EINTR)) return sent;
    }
}

void SocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        numeric_address(reinterpret_cast<const sockaddr*>(&address), length, ip, port);
    }
}

void SocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        numeric_address(reinterpret_cast<const sockaddr*>(&address), length, ip, port);
    }
}

}  // namespace plumewise::framework::api
