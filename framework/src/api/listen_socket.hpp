#pragma once

// The listening socket of a server, made by us rather than the HTTP library so that accepting
// connections is ours too (see connection_gate.hpp).

#include <string>

namespace plumewise::framework::api {

/// A non-blocking socket listening on `host` (an IP literal, or a name tried at each of its
/// addresses) and `port` (0: any free port), with address reuse but no port sharing. Throws
/// ApiError Bind with the operating system's reason of the last address tried.
int listen_on(const std::string& host, int port);

/// The port `socket` is bound to.
int bound_port(int socket);

}  // namespace plumewise::framework::api
