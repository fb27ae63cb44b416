#pragma once

// Reading named parameters from a request's query. A parameter given twice is refused in plain
// text, like a body that does not fit its record, since which of the two was meant is unknown.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plumewise/framework/api/request.hpp"
#include "plumewise/framework/api/request_target.hpp"

namespace plumewise::framework::api {

/// A query that does not fit what the route reads: 400 with the plain text
/// "Failed to read the query string: {reason}".
class QueryRejection : public std::runtime_error {
public:
    explicit QueryRejection(const std::string& reason);
    Response response() const { return Response::text(400, what()); }
};

/// The decoded pairs of the request's query (none without one). Throws QueryRejection for a
/// query that does not decode.
class QueryParams {
public:
    explicit QueryParams(const Request& request);

    /// The value of `name`, or none when absent. Throws QueryRejection "duplicate field `name`"
    /// when it is given more than once.
    std::optional<std::string> value(std::string_view name) const;

private:
    QueryPairs pairs_;
};

}  // namespace plumewise::framework::api
