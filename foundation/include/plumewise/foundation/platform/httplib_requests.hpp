#pragma once

// The library's own step of reading one request from a connection, routing it to the server's
// handlers and writing the answer; the connections themselves are accepted and kept by us.

#include <functional>

namespace httplib {
class Server;
class Stream;
struct Request;
}  // namespace httplib

namespace plumewise::foundation::platform {

/// One request read from `stream` and answered by `server`; false when the connection is to be
/// closed (unreadable, or the answer could not be written). `close_connection` asks the answer to
/// say the connection closes; `connection_closed` tells that the request asked it. `setup` sees
/// the request once its head is read, before the library acts on any header.
bool httplib_process_request(httplib::Server& server, httplib::Stream& stream, bool close_connection,
                             bool& connection_closed, const std::function<void(httplib::Request&)>& setup = {});

}  // namespace plumewise::foundation::platform
