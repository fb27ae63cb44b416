// The functions of cpp-httplib the HTTP server calls, defined here to open the library on the
// first call and forward to its own definitions. Linked normally, the library would be loaded
// with OpenSSL and brotli, and OpenSSL initialised, before every command; only serving needs it.
// Each forwarder looks up the library's symbol by its mangled name and calls it with `this` as
// the first argument, which is how the C++ ABI passes it to a non-virtual member function.
// The class layouts come from the library's own header and build flags (cmake/Dependencies.cmake).

#include <httplib.h>

#include <string>
#include <utility>

#include "plumewise/foundation/platform/httplib_requests.hpp"
#include "plumewise/foundation/platform/on_demand_library.hpp"

namespace {

plumewise::foundation::platform::OnDemandLibrary& httplib_library() {
    static plumewise::foundation::platform::OnDemandLibrary library(PLUMEWISE_HTTPLIB_SONAME);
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

using RouteWithContentReader = Server&(Server*, const std::string&, Server::HandlerWithContentReader);

// The same with a handler that reads the body itself: Server::<method>(const std::string&,
// HandlerWithContentReader).
RouteWithContentReader* route_with_content_reader(const std::string& method) {
    return httplib_function<RouteWithContentReader>(
        ("_ZN7httplib6Server" + std::to_string(method.size()) + method +
         "ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt8functionIFvRKNS_7RequestERNS_8ResponseERKNS_"
         "13ContentReaderEEE")
            .c_str());
}

using HandlerWithResponseSetter = Server&(Server*, Server::HandlerWithResponse);

}  // namespace

Server& Server::Get(const std::string& pattern, Handler handler) { return route("Get")(this, pattern, std::move(handler)); }
Server& Server::Post(const std::string& pattern, HandlerWithContentReader handler) {
    return route_with_content_reader("Post")(this, pattern, std::move(handler));
}
Server& Server::Put(const std::string& pattern, HandlerWithContentReader handler) {
    return route_with_content_reader("Put")(this, pattern, std::move(handler));
}
Server& Server::Patch(const std::string& pattern, HandlerWithContentReader handler) {
    return route_with_content_reader("Patch")(this, pattern, std::move(handler));
}
Server& Server::Delete(const std::string& pattern, HandlerWithContentReader handler) {
    return route_with_content_reader("Delete")(this, pattern, std::move(handler));
}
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

Server& Server::set_keep_alive_timeout(time_t sec) {
    static auto* const real = httplib_function<Server&(Server*, time_t)>("_ZN7httplib6Server22set_keep_alive_timeoutEl");
    return real(this, sec);
}

Server& Server::set_payload_max_length(size_t length) {
    static auto* const real = httplib_function<Server&(Server*, size_t)>("_ZN7httplib6Server22set_payload_max_lengthEm");
    return real(this, length);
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

bool plumewise::foundation::platform::httplib_process_request(httplib::Server& server, httplib::Stream& stream,
                                                             bool close_connection, bool& connection_closed,
                                                             const std::function<void(httplib::Request&)>& setup) {
    using ProcessRequest =
        bool(httplib::Server*, httplib::Stream&, bool, bool&, const std::function<void(httplib::Request&)>&);
    static auto* const real =
        httplib_function<ProcessRequest>("_ZN7httplib6Server15process_requestERNS_6StreamEbRbRKSt8functionIFvRNS_7RequestEEE");
    return real(&server, stream, close_connection, connection_closed, setup);
}
