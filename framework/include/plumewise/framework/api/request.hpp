#pragma once

// The request and response of the framework's HTTP layer, independent of the server library that
// carries them, and the two shapes code takes over them: a handler answers a request, a layer
// wraps a handler.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plumewise::framework::api {

/// Header names compared without regard to letter case, as HTTP wants.
struct HeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using Headers = std::multimap<std::string, std::string, HeaderNameLess>;

/// The first value of header `name`, or none.
std::optional<std::string> header_value(const Headers& headers, std::string_view name);

struct Request {
    std::string method;  ///< upper case, as received
    std::string path;    ///< the raw path of the request target, still percent-encoded
    std::string query;   ///< the raw query, without "?"; empty when none
    bool has_query = false;
    Headers headers;
    std::string body;

    /// The path's segments after the leading "/", each percent-decoded; filled by the router.
    std::vector<std::string> segments;
    /// The path parameters of the matched route by name ({id}, {*rest}), decoded.
    std::map<std::string, std::string> params;
    /// The template of the matched route as registered, after the templates of the nests it sits
    /// in ("/api/v1/skills/{id}"), once a route matched.
    std::optional<std::string> route;
    /// The path as received, once a nest has taken its prefix off `path`; empty before that.
    std::string received_path;
    /// The templates of the nests the request is inside, joined ("/api/v1"); empty at the top.
    std::string nest_route;

    /// The path as received, whichever nest the request is inside.
    const std::string& full_path() const { return received_path.empty() ? path : received_path; }
    std::optional<std::string> header(std::string_view name) const { return header_value(headers, name); }
    /// The parameter `name`; empty when the route has none of that name.
    std::string param(std::string_view name) const;
};

struct Response {
    int status = 200;
    Headers headers;
    std::string body;

    static Response empty(int status);
    /// `body` with the content type "text/plain; charset=utf-8".
    static Response text(int status, std::string body);
    /// `body` (JSON text) with the content type "application/json".
    static Response json(int status, std::string body);

    std::optional<std::string> header(std::string_view name) const { return header_value(headers, name); }
    /// Replaces every value of header `name` with `value`.
    void set_header(std::string_view name, std::string value);
};

using Handler = std::function<Response(Request&)>;
/// Turns a handler into one that does more around it.
using Layer = std::function<Handler(Handler)>;

/// A layer from a function that receives the request and the wrapped handler.
Layer layer_of(std::function<Response(Request&, const Handler& next)> around);

}  // namespace plumewise::framework::api
