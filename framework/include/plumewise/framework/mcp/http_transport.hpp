#pragma once

// The streamable HTTP transport. One endpoint takes one JSON-RPC message per POST: a request is
// answered 200 with its reply as application/json, a notification or a client's answer 202 with
// no body. The server never sends anything unasked, so GET (a stream of server messages) is 405.
// The initialize answer opens a session and names it in Mcp-Session-Id; later requests of the
// legacy revisions must carry that id, while requests of the stateless revision that carry their
// `_meta` need none. DELETE with the id ends the session.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "plumewise/framework/api/request.hpp"
#include "plumewise/framework/mcp/http_session_store.hpp"
#include "plumewise/framework/mcp/protocol_session.hpp"

namespace plumewise::framework::mcp {

/// The largest message body the transport reads; larger ones are refused with 413.
inline constexpr std::size_t kMaxHttpMessageBytes = 4 * 1024 * 1024;

/// Makes the handler of a new session.
using McpHandlerFactory = std::function<std::shared_ptr<McpHandler>()>;

class McpHttpService {
public:
    McpHttpService(McpHandlerFactory factory, ServerIdentity identity, HttpSessionLimits limits = {});

    /// Answers one HTTP request to the endpoint, whatever its method.
    api::Response handle(api::Request& request);

private:
    api::Response post(api::Request& request);
    api::Response open_session(nlohmann::json message, const McpRequestContext& context);
    api::Response end_session(const api::Request& request);
    std::shared_ptr<McpSession> new_session() const;

    McpHandlerFactory factory_;
    ServerIdentity identity_;
    HttpSessionStore sessions_;
};

/// Every method at `path` and below it goes to `service`; any other path is an empty 404. Before
/// either, a Host other than localhost or an IP literal, or an Origin that is present and not a
/// loopback origin, is refused with 403: pages of other sites may not reach a local server.
api::Handler mcp_http_router(std::string_view path, std::shared_ptr<McpHttpService> service);

}  // namespace plumewise::framework::mcp
