#pragma once

// Accepting connections and awaiting their requests without a worker. A client that trickles its
// head or its body, or many that do, from any address, hold a socket and some memory here but no
// worker, so that the requests of others, the probes among them, go on being served. A
// connection reaches a worker with one whole request read, and comes back here between two
// requests.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "api/request_framing.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::framework::api {

struct GateLimits {
    /// Silence before a request begins; the connection is then closed without an answer.
    std::chrono::milliseconds first_byte;
    /// The whole head must have arrived this long after the wait for it began (408 otherwise).
    std::chrono::milliseconds head_deadline;
    /// The whole body must have arrived this long after its head, plus `body_per_64k` for each
    /// 64 KiB its length declares (a chunked body counts as `max_body`); 408 otherwise.
    std::chrono::milliseconds body_deadline;
    std::chrono::milliseconds body_per_64k;
    /// A larger body is refused with 413: at once when its length says so, else once it passes.
    std::size_t max_body;
    /// Requests one connection may carry.
    std::size_t requests_per_connection;
    /// A longer head is refused with 431 before it has all arrived.
    std::size_t head_bytes = 64 * 1024;
};

/// A connection between two requests, or with the one request a worker serves.
struct Connection {
    int socket = -1;
    std::string request;   ///< the whole request handed to a worker
    std::string buffered;  ///< bytes read past it
    std::size_t requests_left = 0;
};

class ConnectionGate {
public:
    /// Runs a connection whose request has arrived, on a worker; it then calls give_back or end.
    using Serve = std::function<void(Connection)>;

    /// Takes over the non-blocking `listener`.
    ConnectionGate(int listener, GateLimits limits);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    /// Accepts and awaits requests until stop(); false when accepting failed.
    bool run(const Serve& serve);
    /// Ends run() soon; connections given back from then on are closed.
    void stop();
    /// `connection` awaits its next request (closed once stopping).
    void give_back(Connection connection);
    /// Closes `connection`.
    void end(Connection& connection);
    /// Closes every connection held; for after run() and the workers are done.
    void close_all();

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        Connection connection;
        Clock::time_point since;
        /// Once the head is whole: how the body is framed, and when it must have come.
        std::optional<RequestFraming> framing;
        std::optional<ChunkedBodyScan> chunks;
        Clock::time_point body_due{};
    };

    void accept_all(Clock::time_point now);
    void admit(int socket, Clock::time_point now);
    void read_waiting(const std::vector<short>& events, const Serve& serve);
    void take_given_back(const Serve& serve, Clock::time_point now);
    void expire(Clock::time_point now);
    int poll_timeout(Clock::time_point now) const;
    void refuse(Connection& connection, const Response& answer);
    // Reads and drops what a refused client still sends, then closes; see refuse().
    void drain_lingering(const std::vector<short>& events, Clock::time_point now);
    // Hands `waiting` on when its request is whole, refuses it when it cannot be; true when it
    // is no longer waiting.
    bool settle(Waiting& waiting, const Serve& serve);
    // Refuses a head that cannot become whole; true when it did.
    bool refuse_unfinished_head(Waiting& waiting);
    // Reads the framing of the whole head; true when the connection was refused.
    bool frame(Waiting& waiting);
    // Whether the body of a framed request is whole; refuses it when it cannot be.
    bool body_whole(Waiting& waiting, bool& refused);
    Clock::time_point due(const Waiting& waiting) const;

    int listener_;
    int wake_;
    GateLimits limits_;
    std::atomic<bool> stopping_{false};
    bool failed_ = false;
    Clock::time_point listener_paused_until_{};
    std::vector<Waiting> waiting_;  ///< only the thread in run() touches these
    struct Lingering {
        int socket;
        Clock::time_point until;
    };
    std::vector<Lingering> lingering_;
    std::mutex mutex_;              ///< guards what follows
    std::vector<Connection> given_back_;
};

}  // namespace plumewise::framework::api
