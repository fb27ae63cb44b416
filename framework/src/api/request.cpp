/*
 * Holds the small operations on requests and responses that the rest of the API layer builds on:
 * header lookup, path parameters, ready-made responses and the wrapping of handlers.
 */
#include "plumewise/framework/api/request.hpp"

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::api {

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
    return foundation::text::less_ignoring_ascii_case(a, b);
}

std::optional<std::string> header_value(const Headers& headers, std::string_view name) {
    const auto found = headers.find(name);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

std::string Request::param(std::string_view name) const {
    const auto found = params.find(std::string(name));
    // A missing parameter and an empty one look the same to the caller.
    return found == params.end() ? std::string() : found->second;
}

Response Response::empty(int status) { return Response{.status = status}; }

Response Response::text(int status, std::string body) {
    Response response{.status = status, .body = std::move(body)};
    response.set_header("Content-Type", "text/plain; charset=utf-8");
    return response;
}

Response Response::json(int status, std::string body) {
    Response response{.status = status, .body = std::move(body)};
    response.set_header("Content-Type", "application/json");
    return response;
}

void Response::set_header(std::string_view name, std::string value) {
    // emplace does not overwrite an entry, so the old value has to go first for the new one to
    // replace it.
    headers.erase(std::string(name));
    headers.emplace(std::string(name), std::move(value));
}

Layer layer_of(std::function<Response(Request&, const Handler& next)> around) {
    return [around = std::move(around)](Handler inner) -> Handler {
        // `around` is copied into each wrapped handler, so one layer can wrap many; `inner`
        // reaches it as `next`, and not calling that ends the request there.
        return [around, inner = std::move(inner)](Request& request) { return around(request, inner); };
    };
}

}  // namespace plumewise::framework::api
