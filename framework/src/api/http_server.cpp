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
#include "plumewise/framework/api/header_lines.hpp"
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
// The stream of the connection this worker serves, for the body's deadline.
thread_local SocketStream* current_stream = nullptr;

Request to_request(const httplib::Request& raw) {
    Request request{.method = raw.method, .body = raw.body};
    for (const auto& [name, value] : raw.headers) request.headers.emplace(name, value);
    return request;
}

// The header lines the client sent: the library adds the two ends' addresses among them.
Headers client_header_lines(const httplib::Request& raw) {
    Headers lines;
    for (const auto& [name, value] : raw.headers) {
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
            lines.emplace(name, value);
        }
    }
    return lines;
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

// When the whole body must have come: a trickled body holds a worker no longer than its size
// allows; a body without a length is given the cap's.
std::chrono::steady_clock::time_point body_deadline(const httplib::Request& raw, const ServerLimits& limits) {
    std::size_t declared = limits.max_body;
    const auto length = raw.headers.find("Content-Length");
    if (length != raw.headers.end() && !raw.has_header("Transfer-Encoding")) {
        declared = std::min<std::size_t>(declared, std::strtoull(length->second.c_str(), nullptr, 10));
    }
    const std::size_t pieces = (declared + 65535) / 65536;
    return std::chrono::steady_clock::now() + limits.body_deadline +
           limits.body_deadline_per_64k * static_cast<std::int64_t>(pieces);
}

// The body goes into the request as it arrives and stops at `max_body`: a chunked body has no
// length to refuse it by beforehand. The library would read a multipart body into form parts,
// so the content type is out of sight while it reads. False when the body was refused or could
// not be read; `out` then holds the answer.
bool read_capped_body(const httplib::Request& raw, httplib::Response& out, const httplib::ContentReader& read,
                      const ServerLimits& limits) {
    const std::size_t max_body = limits.max_body;
    if (current_stream != nullptr) current_stream->set_read_deadline(body_deadline(raw, limits));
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
    } else if (current_stream != nullptr && current_stream->deadline_passed()) {
        write_response(Response::text(408, "Request Timeout: the request body took too long to arrive"), raw, out);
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
    // wait for one until the read time-out for POST, PUT, PATCH and DELETE; it is told so before
    // it reads.
    // Header lines are refused before the body is read, and the connection is closed: what
    // follows a doubtful head is not read as the next request.
    server_->set_pre_routing_handler([](const httplib::Request& raw, httplib::Response& out) {
        if (std::optional<Response> refused = refused_header_lines(client_header_lines(raw))) {
            close_after_answer(raw);
            write_response(std::move(*refused), raw, out);
            return httplib::Server::HandlerResponse::Handled;
        }
        // The library reads an OPTIONS body whole before routing, without a cap when it is chunked.
        if (raw.method == "OPTIONS" && raw.has_header("Transfer-Encoding")) {
            close_after_answer(raw);
            write_response(Response::text(411, "Length Required: an OPTIONS body needs a Content-Length"), raw, out);
            return httplib::Server::HandlerResponse::Handled;
        }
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
    gate_ = std::make_unique<ConnectionGate>(
        listener, GateLimits{.first_byte = limits_.keep_alive,
                             .head_deadline = limits_.head_deadline,
                             .per_address = limits_.connections_per_address,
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

// Runs one request of `connection`, then gives the connection back to await the next one.
void HttpServer::serve_connection(Connection connection) {
    SocketStream stream(connection.socket, std::move(connection.buffered),
                        StreamTimeouts{.read = limits_.read_timeout, .write = limits_.write_timeout});
    close_requested = false;
    current_stream = &stream;
    bool asked_to_close = false;
    const bool last = connection.requests_left <= 1;
    bool answered = false;
    try {
        answered = foundation::platform::httplib_process_request(*server_, stream, last, asked_to_close);
    } catch (const std::exception& error) {
        log::log_event(log::LogLevel::Error, kApiLogTarget, std::string("serving a connection failed: ") + error.what());
    }
    current_stream = nullptr;
    if (!answered || asked_to_close || last || close_requested) {
        gate_->end(connection);
        return;
    }
    connection.buffered = stream.take_buffered();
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
