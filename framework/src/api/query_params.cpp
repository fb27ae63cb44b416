/*
 * Decodes the whole query once at construction and answers lookups by name from the decoded pairs,
 * turning bad encoding and repeated fields into query refusals.
 */
#include "plumewise/framework/api/query_params.hpp"

namespace plumewise::framework::api {

QueryParams::QueryParams(const Request& request) {
    if (!request.has_query) return;
    std::optional<QueryPairs> pairs = decode_query(request.query);
    if (!pairs) throw ApiError::query_refusal("the query is not valid percent-encoded UTF-8");
    pairs_ = std::move(*pairs);
}

std::optional<std::string> QueryParams::value(std::string_view name) const {
    std::optional<std::string> found;
    for (const auto& [key, value] : pairs_) {
        if (key != name) continue;
        // Thrown only when the repeated name is asked for: "a=1&a=2" still constructs.
        if (found) throw ApiError::query_refusal("duplicate field `" + std::string(name) + "`");
        found = value;
    }
    return found;
}

}  // namespace plumewise::framework::api
