#include "plumewise/testing/raw_http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace plumewise::testing {

RawConnection::RawConnection(int port, const std::string& source, std::chrono::milliseconds wait)
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
    // tv_usec must stay below a million, so whole seconds are split off: 1500 ms becomes 1 s and
    // 500000 us.
    const timeval limit{.tv_sec = micros / 1'000'000, .tv_usec = micros % 1'000'000};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // Port 0 in `from` lets the system pick the local port; only the source address is fixed.
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (socket_ >= 0) ::close(socket_);
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed connection an error instead of a SIGPIPE. A call may take
        // only part of the bytes.
        const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string RawConnection::received_now() {
    std::string got = std::move(pending_);
    pending_.clear();
    char buffer[4096];
    for (ssize_t read; (read = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
        got.append(buffer, static_cast<std::size_t>(read));
    }
    return got;
}

// Also ends on an error or when the receive timeout passes, with whatever came until then.
std::string RawConnection::read_until_closed() {
    std::string got = std::move(pending_);
    pending_.clear();
    char buffer[4096];
    for (ssize_t read; (read = ::recv(socket_, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, static_cast<std::size_t>(read));
    return got;
}

std::string RawConnection::read_answer() {
    std::string got = std::move(pending_);
    pending_.clear();
    char buffer[4096];
    for (;;) {
        if (const std::size_t head_end = got.find("\r\n\r\n"); head_end != std::string::npos) {
            const std::size_t length_at = got.find("Content-Length: ");
            // npos exceeds every position, so a header that is missing, or found only in the body,
            // counts as length 0.
            const std::size_t length =
                length_at < head_end ? std::stoul(got.substr(length_at + 16, head_end - length_at - 16)) : 0;
            // With head_end 40 and length 5 the answer is 49 bytes long; a 60-byte buffer leaves
            // 11 for the next read.
            if (got.size() >= head_end + 4 + length) {
                pending_ = got.substr(head_end + 4 + length);
                got.resize(head_end + 4 + length);
                return got;
            }
        }
        const ssize_t read = ::recv(socket_, buffer, sizeof buffer, 0);
        if (read <= 0) return got;
        got.append(buffer, static_cast<std::size_t>(read));
    }
}

// The size is in hexadecimal: 16 characters are announced as "10". Empty text gives "0\r\n\r\n",
// which ends a chunked body.
std::string chunk(std::string_view text) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", text.size());
    return size + std::string(text) + "\r\n";
}

}  // namespace plumewise::testing
