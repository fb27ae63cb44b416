/*
 * Serves MCP over HTTP, taking one JSON message per POST and ending a session on DELETE. A POST
 * has its headers and body checked, each failure with its own status, and is then sent one of
 * three ways: `initialize` opens a stored session and returns its id in a header, a message of the
 * latest revision gets a session of its own for that one answer, and the rest must name a stored
 * session. The router puts a check of the Host and Origin headers in front of the service.
 */
#include "plumewise/framework/mcp/http_transport.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "plumewise/framework/api/local_request_checks.hpp"
#include "plumewise/framework/api/router.hpp"
#include "plumewise/framework/mcp/protocol_versions.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::mcp {

namespace {

using api::Request;
using api::Response;
using nlohmann::json;

constexpr std::string_view kSessionHeader = "Mcp-Session-Id";
constexpr std::string_view kVersionHeader = "MCP-Protocol-Version";

std::string lower(std::string_view text) { return foundation::text::to_lower_ascii(text); }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The media type of a header value or of one item of a list, without parameters, in lower case.
std::string media_type(std::string_view item) { return lower(trimmed(item.substr(0, item.find(';')))); }

bool accepts(std::string_view accept, std::string_view type) {
    const std::string range_of_type = std::string(type.substr(0, type.find('/'))) + "/*";
    while (!accept.empty()) {
        const std::size_t comma = accept.find(',');
        const std::string item = media_type(accept.substr(0, comma));
        // `media_type` has already cut off parameters, so weights such as `;q=0.5` play no part.
        if (item == type || item == range_of_type || item == "*/*") return true;
        // After the last item everything is removed, which ends the loop. An empty or missing
        // header never enters it and so accepts nothing.
        accept.remove_prefix(comma == std::string_view::npos ? accept.size() : comma + 1);
    }
    return false;
}

// Clients must be able to take either form of answer, though this server sends JSON only.
bool accepts_both_answer_forms(const Request& request) {
    const std::string accept = request.header("Accept").value_or("");
    return accepts(accept, "application/json") && accepts(accept, "text/event-stream");
}

bool has_json_body(const Request& request) {
    return media_type(request.header("Content-Type").value_or("")) == "application/json";
}

bool is_request(const json& message) { return message.contains("method") && message.contains("id"); }

// `is_request` must come first, because indexing a const object requires the key to exist. An
// `initialize` without an id is therefore not treated as one.
bool is_initialize(const json& message) { return is_request(message) && message["method"] == "initialize"; }

// A request of the stateless revision says so in its `_meta`; it belongs to no session.
bool names_latest_revision(const json& message) {
    // A level that is missing or is not an object means no, and the message then needs a session
    // like any other.
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return false;
    const auto meta = params->find("_meta");
    if (meta == params->end() || !meta->is_object()) return false;
    const auto version = meta->find("io.modelcontextprotocol/protocolVersion");
    return version != meta->end() && *version == kLatestProtocolVersion;
}

std::shared_ptr<const McpHttpRequest> http_request_of(const Request& request) {
    auto http = std::make_shared<McpHttpRequest>();
    // Names are put in lower case so that readers can look a header up by one spelling, however
    // the client wrote it.
    for (const auto& [name, value] : request.headers) http->headers.emplace(lower(name), value);
    return http;
}

Response rpc_answer(int status, const json& reply) { return Response::json(status, wire_text(reply)); }

// The session's answer to one message, with the status that fits the message.
Response answer(McpSession& session, json message, const McpRequestContext& context) {
    // The status has to be worked out before `message` is moved away. A message that is not a
    // request but still draws a reply is answered with 400.
    const int status = is_request(message) ? 200 : 400;
    Dispatch dispatch = session.accept(std::move(message), context);
    // Deferred work runs here, so the HTTP answer waits for it to end. No reply at all, as for a
    // notification, becomes 202 with an empty body.
    std::optional<json> reply = dispatch.deferred ? dispatch.deferred() : std::move(dispatch.reply);
    if (!reply) return Response::empty(202);
    return rpc_answer(status, *reply);
}

std::optional<Response> refused_protocol_version(const Request& request) {
    const std::optional<std::string> version = request.header(kVersionHeader);
    // The header is optional: only a version that is present and unknown is refused.
    if (!version || is_known_protocol_version(*version)) return std::nullopt;
    return Response::text(400, "Bad Request: unsupported MCP-Protocol-Version '" + *version + "'");
}

Response missing_session() { return Response::text(400, "Bad Request: the Mcp-Session-Id header is required"); }

Response unknown_session() { return Response::text(404, "Not Found: no such MCP session; initialize a new one"); }

// A missing Host is refused just like one that is neither localhost nor an IP address, and both
// are settled before Origin is looked at.
api::Layer local_request_guard() {
    return api::layer_of([](Request& request, const api::Handler& next) {
        const std::optional<std::string> host = request.header("Host");
        if (!host || !api::is_direct_host(*host))
            return Response::text(403, "Forbidden: the Host header must be localhost or an IP address");
        if (!api::origin_allowed(request)) return Response::text(403, "Forbidden: Origin not allowed");
        return next(request);
    });
}

}  // namespace

McpHttpService::McpHttpService(McpHandlerFactory factory, ServerIdentity identity, HttpSessionLimits limits)
    : factory_(std::move(factory)), identity_(std::move(identity)), sessions_(std::move(limits)) {}

Response McpHttpService::handle(Request& request) {
    if (request.method == "POST") return post(request);
    if (request.method == "DELETE") return end_session(request);
    // Any other method, GET included, gets 405 with the two usable methods named in `Allow`.
    Response refused = Response::empty(405);
    refused.set_header("Allow", "POST, DELETE");
    return refused;
}

Response McpHttpService::post(Request& request) {
    // Both header checks come before the body is parsed, so a wrong header is reported even if the
    // body is malformed too.
    if (!accepts_both_answer_forms(request))
        return Response::text(406, "Not Acceptable: the client must accept application/json and text/event-stream");
    if (!has_json_body(request)) return Response::text(415, "Unsupported Media Type: the body must be application/json");
    std::optional<json> read = read_message(request.body);
    if (!read) return rpc_answer(400, parse_error_reply());
    json message = std::move(*read);
    // One message per request: a batch is refused like any other message that is not an object.
    if (!message.is_object()) return rpc_answer(400, invalid_request_reply());
    const McpRequestContext context{.http = http_request_of(request)};
    // Branches off before the session and version headers are read, so neither affects an
    // `initialize`.
    if (is_initialize(message)) return open_session(std::move(message), context);

    std::shared_ptr<McpSession> session;
    if (names_latest_revision(message)) {
        // This session is never put in the store: it has no id and goes away once the message is
        // answered.
        session = new_session();
    } else {
        const std::optional<std::string> id = request.header(kSessionHeader);
        if (!id) return missing_session();
        session = sessions_.find(*id);
        if (!session) return unknown_session();
    }
    // Tested after the session lookup, so a request with both an unknown session and an unknown
    // version gets 404, not 400.
    if (std::optional<Response> refused = refused_protocol_version(request)) return std::move(*refused);
    return answer(*session, std::move(message), context);
}

Response McpHttpService::open_session(json message, const McpRequestContext& context) {
    std::shared_ptr<McpSession> session = new_session();
    // The store gets one share and this function keeps the other, so the answer can be completed
    // even if another client's `initialize` evicts the session meanwhile.
    const std::string id = sessions_.open(session);
    Response response = answer(*session, std::move(message), context);
    // The id is sent whatever the answer says, since the session is already in the store.
    response.set_header(std::string(kSessionHeader), id);
    return response;
}

Response McpHttpService::end_session(const Request& request) {
    const std::optional<std::string> id = request.header(kSessionHeader);
    // No id gives 400 and an id not in the store gives 404, so ending the same session twice
    // yields 200 and then 404.
    if (!id) return missing_session();
    return sessions_.close(*id) ? Response::empty(200) : unknown_session();
}

std::shared_ptr<McpSession> McpHttpService::new_session() const {
    // The factory is called once per session, and so once for each message of the latest revision.
    return std::make_shared<McpSession>(factory_(), identity_);
}

api::Handler mcp_http_router(std::string_view path, std::shared_ptr<McpHttpService> service) {
    // The handler shares ownership of the service, which therefore lives as long as any copy of
    // the handler.
    const api::Handler serve = [service = std::move(service)](Request& request) { return service->handle(request); };
    api::Router endpoint;
    // Two routes, so that both the nested path itself and whatever lies below it reach the
    // service.
    endpoint.route_any("/", serve);
    endpoint.route_any("/{*path}", serve);
    api::Router router;
    router.nest(path, std::move(endpoint).into_handler());
    router.layer(local_request_guard());
    return std::move(router).into_handler();
}

}  // namespace plumewise::framework::mcp
