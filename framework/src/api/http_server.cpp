#include "plumewise/framework/api/http_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "api/connection_gate.hpp"
#include "api/listen_socket.hpp"
#include "api/socket_stream.hpp"
#include "plumewise/framework/api/request_target.hpp"
#include "plumewise/framework/api/trace_layer.hpp"
#include "plumewise/framework/log/framework_log.hpp"
#include "plumewise/foundation/platform/httplib_requests.hpp"

namespace plumewise::framework::api {

namespace {

// The library's own number of requests a connection carries before it is closed.
constexpr std::size_t kRequestsPerConnection = CPPHTTPLIB_KEEPALIVE_MAX_COUNT;

// Set by the answer to a request after which the connection must close; the worker that ran the
// request reads it.
thread_local bool close_requested = false;

Request to_request(const httplib::Request& raw) {
    Request request{.method = raw.method, .body = raw.body};
    for (const auto& [name, value] : raw.headers) request.headers.emplace(name, value);
    return request;
}

// The answer goes out as content rather than through a content provider: once stopping, the
// library no longer writes a provider's body, which would cut off the requests in progress.
// Bodies set as content it compresses by the request's Accept-Encoding, so that header, already
// read by our own layers, is taken out of the library's request first.
void write_response(Response response, const httplib::Request& raw, httplib::Response& out) {
    const_cast<httplib::Request&>(raw).headers.erase("Accept-Encoding");
    out.status = response.status;
    const std::optional<std::string> content_type = response.header("Content-Type");
    for (const auto& [name, value] : response.headers) {
        if (!HeaderNameLess{}(name, "Content-Type") && !HeaderNameLess{}("Content-Type", name)) continue;
        out.headers.emplace(name, value);
    }
    if (response.body.empty()) {
        if (content_type) out.set_header("Content-Type", *content_type);
        return;
    }
    out.set_content(std::move(response.body), content_type.value_or("application/octet-stream"));
}

// After this answer the connection is closed: what follows a refused head or an unread body is
// not read as the next request. The library closes it after answering a request that asks so.
void close_after_answer(const httplib::Request& raw) {
    close_requested = true;
    auto& headers = const_cast<httplib::Request&>(raw).headers;
    headers.erase("Connection");
    headers.emplace("Connection", "close");
}

// The body, already read whole and within the cap by the gate, goes into the request; the cap
// stands here too. The library would read a multipart body into form parts, so the content type
// is out of sight while it reads. False when the body was refused or could not be read; `out`
// then holds the answer.
bool read_capped_body(const httplib::Request& raw, httplib::Response& out, const httplib::ContentReader& read,
                      const ServerLimits& limits) {
    const std::size_t max_body = limits.max_body;
    auto& request = const_cast<httplib::Request&>(raw);
    std::vector<std::pair<std::string, std::string>> content_types;
    for (auto [at, end] = request.headers.equal_range("Content-Type"); at != end; ++at) content_types.emplace_back(*at);
    request.headers.erase("Content-Type");
    bool too_large = false;
    const bool whole = read([&](const char* data, std::size_t size) {
        too_large = size > max_body - request.body.size();
        if (!too_large) request.body.append(data, size);
        return !too_large;
    });
    for (auto& content_type : content_types) request.headers.emplace(std::move(content_type));
    if (whole) return true;
    close_after_answer(raw);
    if (too_large || out.status == 413) {
        write_response(Response::text(413, "Request body is too large"), raw, out);
    } else if (out.status < 400) {
        out.status = 400;
    }
    return false;
}

}  // namespace

HttpServer::HttpServer(Handler handler, ServerLimits limits)
    : server_(std::make_unique<httplib::Server>()), limits_(limits) {
    // The library only reads, routes and answers requests; connections are ours (connection_gate.hpp).
    server_->set_keep_alive_timeout(limits.keep_alive.count());
    server_->set_payload_max_length(limits.max_body);
    server_->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& raw, httplib::Response& out) {
        if (out.status != 413 || !out.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        write_response(Response::text(413, "Request body is too large"), raw, out);
        return httplib::Server::HandlerResponse::Handled;
    }));

    // A request without Content-Length or chunked encoding has no body, but the library would
    // read one up to the end of the stream for POST, PUT, PATCH and DELETE; it is told so before
    // it reads. Heads the gate refused never get here.
    server_->set_pre_routing_handler([](const httplib::Request& raw, httplib::Response&) {
        if (!raw.has_header("Content-Length") && !raw.has_header("Transfer-Encoding")) {
            const_cast<httplib::Request&>(raw).headers.emplace("Content-Length", "0");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const auto dispatch = [handler = std::move(handler)](const httplib::Request& raw, httplib::Response& out) {
        Request request = to_request(raw);
        if (!split_request_target(raw.target, request)) {
            write_response(Response::text(400, "Invalid request target"), raw, out);
            return;
        }
        try {
            write_response(handler(request), raw, out);
        } catch (const std::exception& error) {
            log::log_event(log::LogLevel::Error, kApiLogTarget, std::string("request handler failed: ") + error.what());
            write_response(Response::text(500, "Internal Server Error"), raw, out);
        }
    };
    const auto dispatch_with_body = [dispatch, limits](const httplib::Request& raw, httplib::Response& out,
                                                       const httplib::ContentReader& read) {
        if (read_capped_body(raw, out, read, limits)) dispatch(raw, out);
    };
    // Routing is ours, on the raw target: the library would match its decoded path.
    server_->Get(".*", dispatch);
    server_->Post(".*", dispatch_with_body);
    server_->Put(".*", dispatch_with_body);
    server_->Patch(".*", dispatch_with_body);
    server_->Delete(".*", dispatch_with_body);
    server_->Options(".*", dispatch);
}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const std::string& host, int port) {
    const int listener = listen_on(host, port);
    gate_ = std::make_unique<ConnectionGate>(listener, GateLimits{.first_byte = limits_.keep_alive,
                                                                  .head_deadline = limits_.head_deadline,
                                                                  .body_deadline = limits_.body_deadline,
                                                                  .body_per_64k = limits_.body_deadline_per_64k,
                                                                  .max_body = limits_.max_body,
                                                                  .requests_per_connection = kRequestsPerConnection});
    return bound_port(listener);
}

bool HttpServer::listen() {
    if (!gate_) return false;
    running_ = true;
    httplib::ThreadPool workers(limits_.workers);
    const bool served = gate_->run([&](Connection connection) {
        workers.enqueue([this, connection = std::move(connection)]() mutable { serve_connection(std::move(connection)); });
    });
    workers.shutdown();
    gate_->close_all();
    running_ = false;
    return served;
}

bool HttpServer::running() const { return running_; }

void HttpServer::stop() {
    if (gate_) gate_->stop();
}

// Runs the request of `connection`, then gives the connection back to await the next one. What
// of the request the library leaves unread (the body of a GET) goes with it, never into the next.
void HttpServer::serve_connection(Connection connection) {
    SocketStream stream(connection.socket, std::move(connection.request), limits_.write_timeout);
    close_requested = false;
    bool asked_to_close = false;
    const bool last = connection.requests_left <= 1;
    bool answered = false;
    try {
        // The gate let the client send its body already.
        const auto no_continue = [](httplib::Request& raw) { raw.headers.erase("Expect"); };
        answered = foundation::platform::httplib_process_request(*server_, stream, last, asked_to_close, no_continue);
    } catch (const std::exception& error) {
        log::log_event(log::LogLevel::Error, kApiLogTarget, std::string("serving a connection failed: ") + error.what());
    }
    if (!answered || asked_to_close || last || close_requested) {
        gate_->end(connection);
        return;
    }
    --connection.requests_left;
    gate_->give_back(std::move(connection));
}

void serve(HttpServer& server, HealthState& health, ShutdownSignal& signal, const ServeOptions& options) {
    std::atomic<bool> loop_ended{false};
    std::atomic<bool> stopped{false};
    std::thread watcher([&] {
        signal.wait();
        if (loop_ended) return;
        health.begin_draining();
        options.drain_pause();
        // A stop before the loop has begun would be lost.
        while (!server.running() && !loop_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped = true;
        server.stop();
    });
    server.listen();
    loop_ended = true;
    signal.cancel();
    watcher.join();
    if (!stopped) throw std::runtime_error("the server stopped serving");
}

}  // namespace plumewise::framework::api
