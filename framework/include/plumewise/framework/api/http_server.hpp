#pragma once

// Serving a handler over HTTP/1.1. Every request of every method reaches the handler with its
// raw target; the answer goes out exactly as the handler made it (the server adds no encoding of
// its own).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "plumewise/framework/api/health.hpp"
#include "plumewise/framework/api/json_body.hpp"
#include "plumewise/framework/api/request.hpp"
#include "plumewise/framework/api/shutdown_signal.hpp"

namespace httplib {
class Server;
}

namespace plumewise::framework::api {

class ConnectionGate;
struct Connection;

struct ServerLimits {
    /// Enough workers that long requests cannot starve the probes (one serves a request that
    /// has arrived whole).
    std::size_t workers = 32;
    std::chrono::seconds write_timeout{5};
    /// Short, so that idle kept-alive connections do not hold up the end of serving.
    std::chrono::seconds keep_alive{1};
    /// The whole head of a request must arrive this soon after the server begins to wait for it;
    /// a client that trickles it is answered 408. Heads and bodies are awaited without holding a
    /// worker, from however many connections of whichever address.
    std::chrono::milliseconds head_deadline{5000};
    /// The whole body must arrive within this, plus `body_deadline_per_64k` for each 64 KiB its
    /// length declares (a chunked body counts as `max_body`); a client that trickles it is
    /// answered 408.
    std::chrono::milliseconds body_deadline{5000};
    std::chrono::milliseconds body_deadline_per_64k{1000};
    /// Larger bodies are refused with 413: at once when their length says so, and as soon as a
    /// chunked one passes the cap.
    std::size_t max_body = kJsonBodyCap;
};

class HttpServer {
public:
    explicit HttpServer(Handler handler, ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /// Binds `host` (an IP literal, or a name tried at each of its addresses) and `port` (0: any
    /// free port), without sharing the port with another socket; returns the bound port. Throws
    /// ApiError Bind.
    int bind(const std::string& host, int port);
    /// Serves until stop(); returns once the requests in progress are answered. False when
    /// serving ended without stop(), or nothing was bound.
    bool listen();
    bool running() const;
    /// Stops accepting connections; listen() then returns.
    void stop();

private:
    void serve_connection(Connection connection);

    std::unique_ptr<httplib::Server> server_;
    ServerLimits limits_;
    std::unique_ptr<ConnectionGate> gate_;
    std::atomic<bool> running_{false};
};

struct ServeOptions {
    /// Between draining and stopping, so that probes see the server as not ready first.
    std::function<void()> drain_pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };
};

/// Serves `server` (bound) until `signal` fires, then drains `health` (readiness answers 503),
/// pauses, stops accepting and returns once the requests in progress are answered. Throws
/// std::runtime_error when serving ends without a shutdown.
void serve(HttpServer& server, HealthState& health, ShutdownSignal& signal, const ServeOptions& options = {});

}  // namespace plumewise::framework::api
