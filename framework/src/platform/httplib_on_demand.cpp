// The functions of cpp-httplib the HTTP server calls, defined here to open the library on the
// first call and forward to its own definitions. Linked normally, the library would be loaded
// with OpenSSL and brotli, and OpenSSL initialised, before every command; only serving needs it.
// Each forwarder looks up the library's symbol by its mangled name and calls it with `this` as
// the first argument, which is how the C++ ABI passes it to a non-virtual member function.
// The class layouts come from the library's own header and build flags (cmake/Dependencies.cmake).

#include <httplib.h>

#include <string>
#include <utility>

#include "plumewise/framework/platform/on_demand_library.hpp"

namespace {

plumewise::framework::platform::OnDemandLibrary& httplib_library() {
    static plumewise::framework::platform::OnDemandLibrary library(PLUMEWISE_HTTPLIB_SONAME);
    return library;
}

template <typename Function>
Function* httplib_function(const char* mangled_name) {
    return httplib_library().function<Function>(mangled_name);
}

}  // namespace

// A constructor cannot be defined without constructing the members itself, so the complete
// object constructor is defined under its symbol name instead.
void construct_httplib_server(httplib::Server* server) asm("_ZN7httplib6ServerC1Ev");
void construct_httplib_server(httplib::Server* server) {
    static auto* const construct = httplib_function<void(httplib::Server*)>("_ZN7httplib6ServerC1Ev");
    construct(server);
}

namespace httplib {

namespace {

using Route = Server&(Server*, const std::string&, Server::Handler);

// The routing functions differ only in their name: Server::<method>(const std::string&, Handler).
Route* route(const std::string& method) {
    return httplib_function<Route>(("_ZN7httplib6Server" + std::to_string(method.size()) + method +
                                    "ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt8functionIFvRKNS_7RequestERNS_8ResponseEEE")
                                       .c_str());
}

using HandlerWithResponseSetter = Server&(Server*, Server::HandlerWithResponse);

}  // namespace

Server& Server::Get(const std::string& pattern, Handler handler) { return route("Get")(this, pattern, std::move(handler)); }
Server& Server::Post(const std::string& pattern, Handler handler) { return route("Post")(this, pattern, std::move(handler)); }
Server& Server::Put(const std::string& pattern, Handler handler) { return route("Put")(this, pattern, std::move(handler)); }
Server& Server::Patch(const std::string& pattern, Handler handler) { return route("Patch")(this, pattern, std::move(handler)); }
Server& Server::Delete(const std::string& pattern, Handler handler) { return route("Delete")(this, pattern, std::move(handler)); }
Server& Server::Options(const std::string& pattern, Handler handler) { return route("Options")(this, pattern, std::move(handler)); }

Server& Server::set_error_handler(HandlerWithResponse handler) {
    static auto* const real = httplib_function<HandlerWithResponseSetter>(
        "_ZN7httplib6Server17set_error_handlerESt8functionIFNS0_15HandlerResponseERKNS_7RequestERNS_8ResponseEEE");
    return real(this, std::move(handler));
}

Server& Server::set_pre_routing_handler(HandlerWithResponse handler) {
    static auto* const real = httplib_function<HandlerWithResponseSetter>(
        "_ZN7httplib6Server23set_pre_routing_handlerESt8functionIFNS0_15HandlerResponseERKNS_7RequestERNS_8ResponseEEE");
    return real(this, std::move(handler));
}

Server& Server::set_socket_options(SocketOptions socket_options) {
    static auto* const real =
        httplib_function<Server&(Server*, SocketOptions)>("_ZN7httplib6Server18set_socket_optionsESt8functionIFviEE");
    return real(this, std::move(socket_options));
}

Server& Server::set_read_timeout(time_t sec, time_t usec) {
    static auto* const real = httplib_function<Server&(Server*, time_t, time_t)>("_ZN7httplib6Server16set_read_timeoutEll");
    return real(this, sec, usec);
}

Server& Server::set_write_timeout(time_t sec, time_t usec) {
    static auto* const real = httplib_function<Server&(Server*, time_t, time_t)>("_ZN7httplib6Server17set_write_timeoutEll");
    return real(this, sec, usec);
}

Server& Server::set_keep_alive_timeout(time_t sec) {
    static auto* const real = httplib_function<Server&(Server*, time_t)>("_ZN7httplib6Server22set_keep_alive_timeoutEl");
    return real(this, sec);
}

Server& Server::set_tcp_nodelay(bool on) {
    static auto* const real = httplib_function<Server&(Server*, bool)>("_ZN7httplib6Server15set_tcp_nodelayEb");
    return real(this, on);
}

Server& Server::set_payload_max_length(size_t length) {
    static auto* const real = httplib_function<Server&(Server*, size_t)>("_ZN7httplib6Server22set_payload_max_lengthEm");
    return real(this, length);
}

bool Server::bind_to_port(const std::string& host, int port, int socket_flags) {
    static auto* const real = httplib_function<bool(Server*, const std::string&, int, int)>(
        "_ZN7httplib6Server12bind_to_portERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii");
    return real(this, host, port, socket_flags);
}

int Server::bind_to_any_port(const std::string& host, int socket_flags) {
    static auto* const real = httplib_function<int(Server*, const std::string&, int)>(
        "_ZN7httplib6Server16bind_to_any_portERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi");
    return real(this, host, socket_flags);
}

bool Server::listen_after_bind() {
    static auto* const real = httplib_function<bool(Server*)>("_ZN7httplib6Server17listen_after_bindEv");
    return real(this);
}

bool Server::is_running() const {
    static auto* const real = httplib_function<bool(const Server*)>("_ZNK7httplib6Server10is_runningEv");
    return real(this);
}

void Server::stop() {
    static auto* const real = httplib_function<void(Server*)>("_ZN7httplib6Server4stopEv");
    real(this);
}

bool Request::has_header(const std::string& key) const {
    static auto* const real = httplib_function<bool(const Request*, const std::string&)>(
        "_ZNK7httplib7Request10has_headerERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
    return real(this, key);
}

void Response::set_header(const std::string& key, const std::string& val) {
    static auto* const real = httplib_function<void(Response*, const std::string&, const std::string&)>(
        "_ZN7httplib8Response10set_headerERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_");
    real(this, key, val);
}

void Response::set_content(const std::string& s, const std::string& content_type) {
    static auto* const real = httplib_function<void(Response*, const std::string&, const std::string&)>(
        "_ZN7httplib8Response11set_contentERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_");
    real(this, s, content_type);
}

}  // namespace httplib
