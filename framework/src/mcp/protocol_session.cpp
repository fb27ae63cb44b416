/*
 * Turns one JSON-RPC message into at most one reply. accept() checks the envelope, drops
 * notifications and client answers, and hands requests to accept_request(), which applies the
 * version rules and then either replies at once or, for tools/call, returns deferred work for the
 * transport to run. A session is opened by initialize; before that, a request has to carry the
 * stateless `_meta` entries, apart from a plain ping. Failures inside a request are caught and
 * become error replies with that request's id.
 */
#include "plumewise/framework/mcp/protocol_session.hpp"

#include <utility>

#include "mcp/mcp_log.hpp"
#include "plumewise/foundation/json/bounded_json.hpp"
#include "plumewise/framework/log/framework_log.hpp"
#include "plumewise/framework/mcp/mcp_error.hpp"
#include "plumewise/framework/mcp/protocol_versions.hpp"

namespace plumewise::framework::mcp {

namespace {

using nlohmann::json;

constexpr const char* kVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

// Fractions, booleans and null are refused as ids; an integer or a string, even an empty one,
// passes.
bool is_valid_id(const json& id) { return id.is_string() || id.is_number_integer(); }

json known_versions() {
    json versions = json::array();
    for (std::string_view version : kKnownProtocolVersions) versions.push_back(version);
    return versions;
}

// Gives null both for a missing key and for a value that is no object, so callers can pass
// unchecked input. The pointer refers into `object` and is valid only while that stays alive and
// unchanged.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A version that is present but not a string counts as absent here; require_latest_meta() is what
// refuses it, when the latest rules apply.
std::optional<std::string> meta_version(const json& meta) {
    const json* version = member(meta, kVersionKey);
    if (version == nullptr || !version->is_string()) return std::nullopt;
    return version->get<std::string>();
}

// The second `_meta` check: both entries of the stateless revision, well-formed.
void require_latest_meta(const json& meta) {
    // Both entries are checked before throwing, so one error can name the two of them, joined by a
    // comma.
    std::string missing;
    const json* version = member(meta, kVersionKey);
    if (version == nullptr || !version->is_string()) missing = kVersionKey;
    const json* capabilities = member(meta, kCapabilitiesKey);
    if (capabilities == nullptr || !capabilities->is_object())
        missing += (missing.empty() ? "" : ", ") + std::string(kCapabilitiesKey);
    if (!missing.empty())
        throw McpError(kInvalidParams, "request _meta is missing or has malformed required fields: " + missing);
}

std::string required_text(const json& params, const char* key) {
    const json* value = member(params, key);
    if (value == nullptr || !value->is_string())
        throw McpError(kInvalidParams, std::string("Invalid params: '") + key + "' must be a string");
    return value->get<std::string>();
}

std::optional<json> optional_arguments(const json& params) {
    const json* arguments = member(params, "arguments");
    // An explicit null is treated like a missing entry, while an array or a string is an error.
    if (arguments == nullptr || arguments->is_null()) return std::nullopt;
    if (!arguments->is_object()) throw McpError(kInvalidParams, "Invalid params: 'arguments' must be an object");
    return *arguments;
}

json error_reply(const json& id, const McpError& error) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", error.to_json()}};
}

// A request error answers with its own code; any other failure is the server's internal error.
json failure_reply(const json& id, const std::exception& error) {
    const auto* answer = dynamic_cast<const McpError*>(&error);
    // Only request-kind errors keep their own code. A serve-kind McpError falls through to the
    // internal error like any other exception.
    if (answer != nullptr && answer->kind() == McpError::Kind::Request) return error_reply(id, *answer);
    return rpc_error(id, kInternalError, std::string("Internal error: ") + error.what());
}

// Runs `produce` and turns whatever it throws into the error answer of request `id`.
template <typename Produce>
json answer_or_error(const json& id, Produce&& produce) {
    try {
        return rpc_result(id, produce());
    } catch (const std::exception& error) {
        return failure_reply(id, error);
    }
}

}  // namespace

json rpc_result(const json& id, json result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

json rpc_error(const json& id, int code, const std::string& message) { return error_reply(id, McpError(code, message)); }

json parse_error_reply() { return rpc_error(nullptr, kParseError, "Parse error"); }

json invalid_request_reply() { return rpc_error(nullptr, kInvalidRequest, "Invalid Request"); }

// With indent -1 the text has no raw line breaks, which the line-based stdio framing depends on.
// The replace handler substitutes invalid UTF-8, where the default one would throw while a reply
// is being written.
std::string wire_text(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

McpSession::McpSession(std::shared_ptr<McpHandler> handler, ServerIdentity identity)
    : handler_(std::move(handler)), identity_(std::move(identity)) {}

std::optional<json> read_message(std::string_view text) {
    // A refusal while parsing is a parse error (-32700) rather than an invalid request (-32600):
    // the text was never taken in as a message.
    try {
        return foundation::json::parse_bounded_json(text);
    } catch (const foundation::json::JsonInputError&) {
        return std::nullopt;
    }
}

// For callers that want the answer in one step: deferred work runs here, on the calling thread. An
// empty result means that nothing is to be sent.
std::optional<json> McpSession::handle(json message, const McpRequestContext& request) {
    Dispatch dispatch = accept(std::move(message), request);
    if (dispatch.deferred) return dispatch.deferred();
    return std::move(dispatch.reply);
}

Dispatch McpSession::accept(json message, const McpRequestContext& request) {
    // Batches are not part of the revisions this server negotiates by default; they are refused
    // whole like any other non-object.
    if (!message.is_object()) return {.reply = invalid_request_reply()};
    const json* id = member(message, "id");
    const json* method = member(message, "method");
    if (method == nullptr && id != nullptr && (message.contains("result") || message.contains("error")))
        return {};  // a client's answer: this server never asks anything
    // The client's id is echoed only when it is usable. A request with id 1.5 is refused with a
    // null id, while id 7 with a wrong jsonrpc value is refused under id 7.
    const json reply_id = id != nullptr && is_valid_id(*id) ? *id : json(nullptr);
    if (message.value("jsonrpc", json()) != "2.0" || method == nullptr || !method->is_string() ||
        (id != nullptr && !is_valid_id(*id)))
        return {.reply = rpc_error(reply_id, kInvalidRequest, "Invalid Request")};
    // Moved out, not copied: the message is ours, and a copy recurses once per level.
    json params = json::object();
    // Only the value under "params" is moved out and its key stays, so the `id` and `method`
    // pointers into the message remain valid below.
    if (const auto found = message.find("params"); found != message.end()) params = std::move(*found);
    // A message without an id is a notification and gets no reply, even when its params are
    // malformed, so this test must come before the params check.
    if (id == nullptr) {
        if (!initialized_)
            log::log_debug(kMcpLogTarget, "dropping a client notification received before the first request");
        return {};
    }
    if (!params.is_object()) return {.reply = rpc_error(*id, kInvalidParams, "Invalid params")};
    return accept_request(*id, method->get<std::string>(), std::move(params), request);
}

Dispatch McpSession::accept_request(const json& id, const std::string& method, json params,
                                    const McpRequestContext& request) {
    // Handled ahead of the `_meta` rules, because this is the request that opens a session and it
    // negotiates its version through its params.
    if (method == "initialize") return {.reply = answer_or_error(id, [&] { return initialize(params); })};
    const json meta = params.value("_meta", json());
    bool latest_rules = false;
    try {
        // A named version is checked whether or not the session is initialized. The error data
        // lists the supported versions so that the client can pick another.
        if (const std::optional<std::string> version = meta_version(meta); version && !is_known_protocol_version(*version))
            throw McpError(kUnsupportedProtocolVersion, "Unsupported protocol version",
                           json{{"requested", *version}, {"supported", known_versions()}});
        const bool names_latest = meta_version(meta) == kLatestProtocolVersion;
        // A ping may come before initialize without any `_meta`. It is answered here and leaves
        // the session unopened.
        if (!initialized_ && method == "ping" && !names_latest) return {.reply = rpc_result(id, json::object())};
        // Three cases need both `_meta` entries: no initialize yet, server/discover, or a request
        // naming the latest version. So a bare tools/list is refused before initialize, yet passes
        // after it with latest_rules left false.
        if (!initialized_ || method == "server/discover" || names_latest) {
            require_latest_meta(meta);
            latest_rules = true;
        }
    } catch (const McpError& error) {
        return {.reply = error_reply(id, error)};
    }
    // The closure runs after this call has returned, so it owns copies of the id, method, params
    // and context. It holds the session by plain pointer, so the session must outlive the deferred
    // work.
    if (method == "tools/call")
        return {.deferred = [this, id, method, params = std::move(params), latest_rules, request] {
            return answer_or_error(id, [&] { return answer(method, params, latest_rules, request); });
        }};
    return {.reply = answer_or_error(id, [&] { return answer(method, params, latest_rules, request); })};
}

json McpSession::initialize(const json& params) {
    const json* requested = member(params, "protocolVersion");
    std::optional<std::string_view> asked;
    if (requested != nullptr && requested->is_string()) asked = requested->get_ref<const std::string&>();
    json info = handler_->get_info();
    // Replaces the version that get_info() put there, since initialize answers with the negotiated
    // one.
    info["protocolVersion"] = negotiate_protocol_version(asked);
    info["serverInfo"] = {{"name", identity_.name}, {"version", identity_.version}};
    // Set last, so that a handler that throws leaves the session unopened and the client can send
    // initialize again.
    initialized_ = true;
    return info;
}

json McpSession::discover() const {
    return {{"supportedVersions", known_versions()},
            {"capabilities", handler_->get_info().at("capabilities")},
            {"serverInfo", {{"name", identity_.name}, {"version", identity_.version}}}};
}

// May run on a transport's worker thread while accept() handles later messages, so it takes
// latest_rules as an argument and does not read initialized_.
json McpSession::answer(const std::string& method, const json& params, bool latest_rules,
                        const McpRequestContext& request) {
    if (method == "ping") {
        // Under the latest rules ping does not exist; other sessions get an empty object.
        if (latest_rules) throw McpError::method_not_found(method);
        return json::object();
    }
    if (method == "server/discover") return discover();
    if (method == "tools/list") return {{"tools", handler_->list_tools(request)}};
    if (method == "tools/call")
        return handler_->call_tool(required_text(params, "name"), optional_arguments(params), request);
    if (method == "resources/list") return {{"resources", handler_->list_resources()}};
    if (method == "resources/read") return handler_->read_resource(required_text(params, "uri"));
    // Without the resources capability this falls through to method-not-found, keeping the answer
    // in line with what the handler advertises.
    if (method == "resources/templates/list" && handler_->get_info().at("capabilities").contains("resources"))
        return {{"resourceTemplates", json::array()}};
    throw McpError::method_not_found(method);
}

}  // namespace plumewise::framework::mcp
