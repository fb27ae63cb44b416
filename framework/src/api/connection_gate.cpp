#include "api/connection_gate.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "api/socket_stream.hpp"
#include "plumewise/framework/api/header_lines.hpp"

namespace plumewise::framework::api {

namespace {

constexpr std::size_t kReadBlock = 16 * 1024;
// Out of descriptors, accepting waits this long rather than spinning on a listener that stays ready.
constexpr std::chrono::milliseconds kAcceptPause{10};
// How long a refused client's remaining bytes are read and dropped, and for how many at once.
constexpr std::chrono::milliseconds kLinger{2000};
constexpr std::size_t kMaxLingering = 256;

// A head ends at its first empty line; the library reads it from there.
bool head_complete(const std::string& bytes) { return bytes.starts_with("\r\n") || bytes.find("\n\r\n") != std::string::npos; }

std::string reason_phrase(int status) {
    switch (status) {
        case 408: return "Request Timeout";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Bad Request";
    }
}

std::string wire_text(const Response& answer) {
    std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers) text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    return text + answer.body;
}

}  // namespace

ConnectionGate::ConnectionGate(int listener, GateLimits limits)
    : listener_(listener), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), limits_(limits) {}

ConnectionGate::~ConnectionGate() {
    close_all();
    ::close(listener_);
    ::close(wake_);
}

bool ConnectionGate::run(const Serve& serve) {
    while (!stopping_ && !failed_) {
        const Clock::time_point now = Clock::now();
        take_given_back(serve, now);
        const bool listening = now >= listener_paused_until_;
        std::vector<pollfd> watched = {{.fd = wake_, .events = POLLIN, .revents = 0},
                                       {.fd = listening ? listener_ : -1, .events = POLLIN, .revents = 0}};
        for (const Waiting& waiting : waiting_) watched.push_back({.fd = waiting.connection.socket, .events = POLLIN, .revents = 0});
        for (const Lingering& lingering : lingering_) watched.push_back({.fd = lingering.socket, .events = POLLIN, .revents = 0});
        if (::poll(watched.data(), watched.size(), poll_timeout(now)) < 0 && errno != EINTR) return false;
        if (watched[0].revents != 0) {
            eventfd_t count = 0;
            ::eventfd_read(wake_, &count);
        }
        const std::size_t lingering_from = 2 + waiting_.size();
        std::vector<short> events;
        for (std::size_t i = 2; i < lingering_from; ++i) events.push_back(watched[i].revents);
        std::vector<short> lingering_events;
        for (std::size_t i = lingering_from; i < watched.size(); ++i) lingering_events.push_back(watched[i].revents);
        drain_lingering(lingering_events, Clock::now());
        read_waiting(events, serve);
        if (watched[1].revents != 0) accept_all(Clock::now());
        expire(Clock::now());
    }
    return !failed_;
}

void ConnectionGate::stop() {
    stopping_ = true;
    ::eventfd_write(wake_, 1);
}

void ConnectionGate::give_back(Connection connection) {
    if (stopping_) {
        end(connection);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        given_back_.push_back(std::move(connection));
    }
    ::eventfd_write(wake_, 1);
}

void ConnectionGate::end(Connection& connection) {
    if (connection.socket < 0) return;
    // Counted out before the client can see the close, so that it may connect again at once.
    count_out(connection.address);
    ::close(connection.socket);
    connection.socket = -1;
}

void ConnectionGate::close_all() {
    for (Waiting& waiting : waiting_) end(waiting.connection);
    waiting_.clear();
    for (const Lingering& lingering : lingering_) ::close(lingering.socket);
    lingering_.clear();
    std::vector<Connection> given_back;
    {
        const std::lock_guard lock(mutex_);
        given_back.swap(given_back_);
    }
    for (Connection& connection : given_back) end(connection);
}

void ConnectionGate::accept_all(Clock::time_point now) {
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int socket = ::accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket >= 0) {
            std::string ip;
            int port = 0;
            numeric_address(reinterpret_cast<const sockaddr*>(&address), length, ip, port);
            admit(socket, std::move(ip), now);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            listener_paused_until_ = now + kAcceptPause;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            failed_ = true;
        }
        return;
    }
}

void ConnectionGate::admit(int socket, std::string address, Clock::time_point now) {
    // The library writes the head and the body of an answer apart; with Nagle's algorithm the
    // body then waits for the client's delayed acknowledgement, some 40 ms per request.
    const int yes = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    Connection connection{.socket = socket, .address = std::move(address), .requests_left = limits_.requests_per_connection};
    bool admitted = false;
    {
        const std::lock_guard lock(mutex_);
        std::size_t& open = per_address_[connection.address];
        admitted = open < limits_.per_address;
        ++open;
    }
    if (!admitted) {
        refuse(connection, Response::text(503, "Service Unavailable: too many connections from this address"));
        return;
    }
    waiting_.push_back({.connection = std::move(connection), .since = now});
}

void ConnectionGate::read_waiting(const std::vector<short>& events, const Serve& serve) {
    std::vector<Waiting> still;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        Waiting& waiting = waiting_[i];
        if (i < events.size() && events[i] != 0) {
            std::string& bytes = waiting.connection.buffered;
            for (;;) {
                const std::size_t had = bytes.size();
                bytes.resize(had + kReadBlock);
                const ssize_t got = ::recv(waiting.connection.socket, bytes.data() + had, kReadBlock, 0);
                bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
                if (got > 0 && bytes.size() <= limits_.head_bytes) continue;
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    end(waiting.connection);
                }
                break;
            }
            if (waiting.connection.socket < 0 || settle(waiting, serve)) continue;
        }
        still.push_back(std::move(waiting));
    }
    waiting_ = std::move(still);
}

bool ConnectionGate::settle(Waiting& waiting, const Serve& serve) {
    const std::string& bytes = waiting.connection.buffered;
    if (head_complete(bytes)) {
        serve(std::move(waiting.connection));
        return true;
    }
    // The request line, then more lines than the header-line cap.
    if (static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) > kMaxHeaderLines + 1) {
        refuse(waiting.connection, too_many_header_lines());
        return true;
    }
    if (bytes.size() > limits_.head_bytes) {
        refuse(waiting.connection, Response::text(431, "Request Header Fields Too Large: the request head is larger than " +
                                                           std::to_string(limits_.head_bytes / 1024) + " KiB"));
        return true;
    }
    return false;
}

void ConnectionGate::take_given_back(const Serve& serve, Clock::time_point now) {
    std::vector<Connection> given_back;
    {
        const std::lock_guard lock(mutex_);
        given_back.swap(given_back_);
    }
    for (Connection& connection : given_back) {
        Waiting waiting{.connection = std::move(connection), .since = now};
        if (!settle(waiting, serve)) waiting_.push_back(std::move(waiting));
    }
}

void ConnectionGate::expire(Clock::time_point now) {
    std::erase_if(waiting_, [&](Waiting& waiting) {
        if (waiting.connection.buffered.empty() && now - waiting.since >= limits_.first_byte) {
            end(waiting.connection);
            return true;
        }
        if (now - waiting.since < limits_.head_deadline) return false;
        refuse(waiting.connection, Response::text(408, "Request Timeout: the request head took too long to arrive"));
        return true;
    });
}

int ConnectionGate::poll_timeout(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    if (now < listener_paused_until_) next = listener_paused_until_;
    for (const Lingering& lingering : lingering_) {
        if (!next || lingering.until < *next) next = lingering.until;
    }
    for (const Waiting& waiting : waiting_) {
        const Clock::time_point due =
            waiting.since + (waiting.connection.buffered.empty() ? limits_.first_byte : limits_.head_deadline);
        if (!next || due < *next) next = due;
    }
    if (!next) return -1;
    // Rounded up, so that a wake-up never comes just before what it waits for.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::max<std::int64_t>(left, 0));
}

void ConnectionGate::refuse(Connection& connection, const Response& answer) {
    const std::string text = wire_text(answer);
    // A refusal is small and the socket's buffer empty: one try, without waiting for a slow reader.
    [[maybe_unused]] const ssize_t sent = ::send(connection.socket, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Closing with unread bytes would reset the connection, and a client still sending its head
    // or body would lose the answer: the gate reads on and drops them for a while first.
    if (lingering_.size() >= kMaxLingering || ::shutdown(connection.socket, SHUT_WR) != 0) {
        end(connection);
        return;
    }
    count_out(connection.address);
    lingering_.push_back({.socket = connection.socket, .until = Clock::now() + kLinger});
    connection.socket = -1;
}

void ConnectionGate::count_out(const std::string& address) {
    const std::lock_guard lock(mutex_);
    const auto found = per_address_.find(address);
    if (found != per_address_.end() && --found->second == 0) per_address_.erase(found);
}

void ConnectionGate::drain_lingering(const std::vector<short>& events, Clock::time_point now) {
    std::vector<Lingering> still;
    for (std::size_t i = 0; i < lingering_.size(); ++i) {
        const Lingering& lingering = lingering_[i];
        bool open = now < lingering.until;
        if (open && i < events.size() && events[i] != 0) {
            char dropped[kReadBlock];
            ssize_t got = 0;
            // A bounded number of reads per wake, so that a fast sender cannot hold the gate.
            for (int reads = 0; reads < 64 && (got = ::recv(lingering.socket, dropped, sizeof dropped, 0)) > 0; ++reads) {
            }
            open = got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
        }
        if (open) {
            still.push_back(lingering);
        } else {
            ::close(lingering.socket);
        }
    }
    lingering_ = std::move(still);
}

}  // namespace plumewise::framework::api
