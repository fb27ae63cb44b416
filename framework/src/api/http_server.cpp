#include "plumewise/framework/api/http_server.hpp"

#include <httplib.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "app/framework_log.hpp"
#include "plumewise/framework/api/header_lines.hpp"
#include "plumewise/framework/api/request_target.hpp"
#include "plumewise/framework/api/trace_layer.hpp"

namespace plumewise::framework::api {

namespace {

// The library's default options share the port (SO_REUSEPORT): a second server would bind and
// take half of the connections. Address reuse alone only lets a restart bind at once.
void reuse_address_only(socket_t socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why binding `host`:`port` fails, found by trying each of its addresses once more on a socket of
// our own; the last attempt's reason counts.
std::string bind_failure_text(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int failed = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); failed != 0) {
        return ::gai_strerror(failed);
    }
    std::string text = "could not resolve to any address";
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        text = "the address could not be bound";
        const int socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (socket < 0) {
            text = std::system_category().message(errno);
            continue;
        }
        reuse_address_only(socket);
        if (::bind(socket, address->ai_addr, address->ai_addrlen) != 0 || ::listen(socket, 1) != 0) {
            text = std::system_category().message(errno);
        }
        ::close(socket);
    }
    ::freeaddrinfo(found);
    return text;
}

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

}  // namespace

HttpServer::HttpServer(Handler handler, ServerLimits limits) : server_(std::make_unique<httplib::Server>()) {
    const std::size_t workers = limits.workers;
    server_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server_->set_socket_options(reuse_address_only);
    // The library writes the head and the body of an answer apart; with Nagle's algorithm the
    // body then waits for the client's delayed acknowledgement, some 40 ms per request.
    server_->set_tcp_nodelay(true);
    server_->set_read_timeout(limits.read_timeout);
    server_->set_write_timeout(limits.write_timeout);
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
            // The library closes the connection after answering a request that asks so.
            auto& headers = const_cast<httplib::Request&>(raw).headers;
            headers.erase("Connection");
            headers.emplace("Connection", "close");
            write_response(std::move(*refused), raw, out);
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
            log_event(LogLevel::Error, kApiLogTarget, std::string("request handler failed: ") + error.what());
            write_response(Response::text(500, "Internal Server Error"), raw, out);
        }
    };
    // Routing is ours, on the raw target: the library would match its decoded path.
    server_->Get(".*", dispatch);
    server_->Post(".*", dispatch);
    server_->Put(".*", dispatch);
    server_->Patch(".*", dispatch);
    server_->Delete(".*", dispatch);
    server_->Options(".*", dispatch);
}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const std::string& host, int port) {
    const int bound = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
    if (bound < 0) throw BindError(bind_failure_text(host, port));
    return bound;
}

bool HttpServer::listen() { return server_->listen_after_bind(); }

bool HttpServer::running() const { return server_->is_running(); }

void HttpServer::stop() { server_->stop(); }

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
