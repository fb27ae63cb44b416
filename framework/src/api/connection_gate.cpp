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

// A chunked body's framing may take a few bytes per byte it carries, but no more than this many
// times the cap.
constexpr std::size_t kChunkedOverhead = 4;

std::string reason_phrase(int status) {
    switch (status) {
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        default: return "Bad Request";
    }
}

Response body_timed_out() { return Response::text(408, "Request Timeout: the request body took too long to arrive"); }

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
            admit(socket, now);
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

// No cap per client address: every local client shares 127.0.0.1, so one that held its share
// open would lock all the others out. A waiting connection holds no worker, and one that sends
// nothing, or too slowly, is closed at its deadline.
void ConnectionGate::admit(int socket, Clock::time_point now) {
    // The library writes the head and the body of an answer apart; with Nagle's algorithm the
    // body then waits for the client's delayed acknowledgement, some 40 ms per request.
    const int yes = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    waiting_.push_back(
        {.connection = Connection{.socket = socket, .requests_left = limits_.requests_per_connection}, .since = now});
}

void ConnectionGate::read_waiting(const std::vector<short>& events, const Serve& serve) {
    std::vector<Waiting> still;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        Waiting& waiting = waiting_[i];
        if (i < events.size() && events[i] != 0) {
            std::string& bytes = waiting.connection.buffered;
            // Enough for the head, then for the body it frames.
            const std::size_t wanted = !waiting.framing ? limits_.head_bytes
                                       : waiting.chunks ? waiting.framing->head_length + kChunkedOverhead * limits_.max_body
                                                        : waiting.framing->head_length + waiting.framing->length;
            for (;;) {
                const std::size_t had = bytes.size();
                bytes.resize(had + kReadBlock);
                const ssize_t got = ::recv(waiting.connection.socket, bytes.data() + had, kReadBlock, 0);
                bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
                if (got > 0 && bytes.size() <= wanted) continue;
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
    if (!waiting.framing) {
        if (!head_complete(waiting.connection.buffered)) return refuse_unfinished_head(waiting);
        if (frame(waiting)) return true;
    }
    bool refused = false;
    if (!body_whole(waiting, refused)) return refused;
    Connection& connection = waiting.connection;
    const std::size_t length = waiting.framing->head_length + (waiting.chunks ? waiting.chunks->end() : waiting.framing->length);
    connection.request = connection.buffered.substr(0, length);
    connection.buffered.erase(0, length);
    serve(std::move(connection));
    return true;
}

bool ConnectionGate::refuse_unfinished_head(Waiting& waiting) {
    const std::string& bytes = waiting.connection.buffered;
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

bool ConnectionGate::frame(Waiting& waiting) {
    RequestFraming framing = frame_request(waiting.connection.buffered, limits_.max_body);
    if (framing.refused) {
        refuse(waiting.connection, *framing.refused);
        return true;
    }
    // A trickled body may take no longer than its size allows; one without a length is given the cap's.
    const std::size_t declared = framing.body == RequestFraming::Body::Chunked ? limits_.max_body : framing.length;
    const auto pieces = static_cast<std::int64_t>((declared + 65535) / 65536);
    waiting.body_due = Clock::now() + limits_.body_deadline + limits_.body_per_64k * pieces;
    if (framing.body == RequestFraming::Body::Chunked) waiting.chunks.emplace(limits_.max_body);
    // The client waits for leave before it sends the body, which is read here; the library's own
    // answer to the header is kept from it (see serve_connection).
    const bool body_to_come = waiting.connection.buffered.size() == framing.head_length;
    if (framing.expects_continue && body_to_come) {
        constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] const ssize_t sent =
            ::send(waiting.connection.socket, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    waiting.framing = std::move(framing);
    return false;
}

bool ConnectionGate::body_whole(Waiting& waiting, bool& refused) {
    const std::string& bytes = waiting.connection.buffered;
    const std::size_t head_length = waiting.framing->head_length;
    if (!waiting.chunks) return bytes.size() >= head_length + waiting.framing->length;
    const std::string_view body = std::string_view(bytes).substr(head_length);
    const ChunkedBodyScan::State state = waiting.chunks->scan(body);
    if (state == ChunkedBodyScan::State::Done) return true;
    if (state == ChunkedBodyScan::State::More && body.size() <= kChunkedOverhead * limits_.max_body) return false;
    refuse(waiting.connection, state == ChunkedBodyScan::State::Malformed
                                   ? Response::text(400, "Bad Request: the chunked body is malformed")
                                   : Response::text(413, "Request body is too large"));
    refused = true;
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

ConnectionGate::Clock::time_point ConnectionGate::due(const Waiting& waiting) const {
    if (waiting.framing) return waiting.body_due;
    return waiting.since + (waiting.connection.buffered.empty() ? limits_.first_byte : limits_.head_deadline);
}

void ConnectionGate::expire(Clock::time_point now) {
    std::erase_if(waiting_, [&](Waiting& waiting) {
        if (now < due(waiting)) return false;
        if (waiting.framing) {
            refuse(waiting.connection, body_timed_out());
        } else if (waiting.connection.buffered.empty()) {
            end(waiting.connection);
        } else {
            refuse(waiting.connection, Response::text(408, "Request Timeout: the request head took too long to arrive"));
        }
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
        const Clock::time_point at = due(waiting);
        if (!next || at < *next) next = at;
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
    lingering_.push_back({.socket = connection.socket, .until = Clock::now() + kLinger});
    connection.socket = -1;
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
