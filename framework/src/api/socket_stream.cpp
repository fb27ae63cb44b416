#include "api/socket_stream.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plumewise::framework::api {

namespace {

constexpr std::size_t kReadBlock = 16 * 1024;

}  // namespace

bool wait_for(int socket, short events, std::chrono::milliseconds limit) {
    pollfd watched{.fd = socket, .events = events, .revents = 0};
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

void numeric_address(const sockaddr* address, socklen_t length, std::string& ip, int& port) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(address, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return;
    }
    ip = host;
    port = std::atoi(service);
}

SocketStream::SocketStream(int socket, std::string buffered, StreamTimeouts timeouts)
    : socket_(socket), buffered_(std::move(buffered)), timeouts_(timeouts) {}

std::chrono::milliseconds SocketStream::read_wait() const {
    if (!deadline_) return timeouts_.read;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    return std::max(std::chrono::milliseconds(0), std::min(left, timeouts_.read));
}

void SocketStream::set_read_deadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }

bool SocketStream::is_readable() const {
    if (taken_ < buffered_.size()) return true;
    const std::chrono::milliseconds wait = read_wait();
    if (wait_for(socket_, POLLIN, wait)) return true;
    // A wait cut short by the deadline rather than by the read time-out.
    if (deadline_ && wait < timeouts_.read) deadline_passed_ = true;
    return false;
}

bool SocketStream::is_writable() const { return wait_for(socket_, POLLOUT, timeouts_.write); }

ssize_t SocketStream::read(char* ptr, size_t size) {
    while (taken_ == buffered_.size()) {
        buffered_.clear();
        taken_ = 0;
        if (!is_readable()) return -1;
        buffered_.resize(kReadBlock);
        const ssize_t got = ::recv(socket_, buffered_.data(), kReadBlock, 0);
        buffered_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        if (got == 0) return 0;
        if (got < 0 && errno != EAGAIN && errno != EINTR) return -1;
    }
    const std::size_t count = std::min(size, buffered_.size() - taken_);
    std::memcpy(ptr, buffered_.data() + taken_, count);
    taken_ += count;
    return static_cast<ssize_t>(count);
}

ssize_t SocketStream::write(const char* ptr, size_t size) {
    for (;;) {
        if (!wait_for(socket_, POLLOUT, timeouts_.write)) return -1;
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

std::string SocketStream::take_buffered() {
    std::string rest = buffered_.substr(taken_);
    buffered_.clear();
    taken_ = 0;
    return rest;
}

}  // namespace plumewise::framework::api
