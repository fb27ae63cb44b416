/*
 * Turns headers that are too many or ambiguous into a ready answer, 431 or 400, and gives nullopt
 * when they may pass.
 */
#include "plumewise/framework/api/header_lines.hpp"

#include <string>

namespace plumewise::framework::api {

Response too_many_header_lines() {
    return Response::text(431, "Request Header Fields Too Large: more than " + std::to_string(kMaxHeaderLines) +
                                   " header lines");
}

std::optional<Response> refused_header_lines(const Headers& headers) {
    // Repeated names count line by line, and exactly kMaxHeaderLines still passes.
    if (headers.size() > kMaxHeaderLines) return too_many_header_lines();
    for (const char* name : {"Host", "Content-Length"}) {
        if (headers.count(name) > 1) {
            return Response::text(400, std::string("Bad Request: more than one ") + name + " header");
        }
    }
    return std::nullopt;
}

}  // namespace plumewise::framework::api
