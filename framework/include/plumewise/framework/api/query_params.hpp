#pragma once

// Reading named parameters from a request's query. A parameter given twice is refused in plain
// text, like a body that does not fit its record, since which of the two was meant is unknown.

#include <optional>
#include <string>
#include <string_view>

#include "plumewise/framework/api/api_error.hpp"
#include "plumewise/framework/api/request.hpp"
#include "plumewise/framework/api/request_target.hpp"

namespace plumewise::framework::api {

/// The decoded pairs of the request's query (none without one). Throws ApiError::query_refusal for a
/// query that does not decode.
class QueryParams {
public:
    explicit QueryParams(const Request& request);

    /// The value of `name`, or none when absent. Throws ApiError::query_refusal "duplicate field `name`"
    /// when it is given more than once.
    std::optional<std::string> value(std::string_view name) const;

private:
    QueryPairs pairs_;
};

}  // namespace plumewise::framework::api
