/*
 * Compresses response bodies with gzip or deflate when the client accepts one and the response is
 * worth it. The layer lets the inner handler finish, negotiates from the request's
 * Accept-Encoding, then replaces the whole body and labels it.
 */
#include "plumewise/framework/api/compression.hpp"

#include "plumewise/foundation/compression/deflate.hpp"

#include <cstdlib>
#include <stdexcept>
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::api {

namespace {

std::string_view trimmed(std::string_view text) { return foundation::text::trim_ascii_white_space(text); }

// The weight of one Accept-Encoding item: 1 without ";q=", 0 for an unreadable one.
double quality_of(std::string_view parameters) {
    const std::size_t q = parameters.find("q=");
    if (q == std::string_view::npos) return 1.0;
    // Copied into a string because strtod needs a terminating null, which a view does not promise.
    const std::string value(trimmed(parameters.substr(q + 2)));
    char* end = nullptr;
    const double weight = std::strtod(value.c_str(), &end);
    return end == value.c_str() ? 0.0 : weight;
}

bool compressible(const Response& response) {
    if (response.body.size() < kCompressionThreshold || response.header("Content-Encoding")) return false;
    // A response without a Content-Type counts as compressible.
    const std::string type = response.header("Content-Type").value_or("");
    if (type.starts_with("application/grpc") || type.starts_with("text/event-stream")) return false;
    // Raster images are usually compressed already; SVG is text and still shrinks.
    return !type.starts_with("image/") || type.starts_with("image/svg+xml");
}

}  // namespace

std::optional<std::string> negotiate_encoding(std::string_view accept_encoding) {
    double gzip = 0;
    double deflate = 0;
    while (!accept_encoding.empty()) {
        const std::size_t comma = accept_encoding.find(',');
        const std::string_view item = accept_encoding.substr(0, comma);
        const std::size_t semicolon = item.find(';');
        const std::string_view name = trimmed(item.substr(0, semicolon));
        const double weight = semicolon == std::string_view::npos ? 1.0 : quality_of(item.substr(semicolon + 1));
        // "gzip;q=0.5, deflate" gives 0.5 and 1, so deflate wins. A coding that is not named keeps
        // weight 0, and if one is repeated its last weight counts.
        if (foundation::text::equals_ignoring_ascii_case(name, "gzip")) gzip = weight;
        if (foundation::text::equals_ignoring_ascii_case(name, "deflate")) deflate = weight;
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would remove nothing.
        if (comma == std::string_view::npos) break;
        accept_encoding.remove_prefix(comma + 1);
    }
    if (gzip <= 0 && deflate <= 0) return std::nullopt;
    // A tie goes to gzip.
    return gzip >= deflate ? "gzip" : "deflate";
}

std::string compress(std::string_view data, bool gzip) {
    using foundation::compression::DeflateWrapper;
    // HTTP's "deflate" means the zlib format, not a bare deflate stream.
    return foundation::compression::deflate_bytes(data, foundation::compression::kDefaultLevel, gzip ? DeflateWrapper::Gzip : DeflateWrapper::Zlib);
}

Layer compression_layer() {
    return layer_of([](Request& request, const Handler& next) {
        Response response = next(request);
        const std::optional<std::string> encoding = negotiate_encoding(request.header("Accept-Encoding").value_or(""));
        if (!encoding || !compressible(response)) return response;
        response.body = compress(response.body, *encoding == "gzip");
        response.set_header("Content-Encoding", *encoding);
        // Tells caches that the body depends on Accept-Encoding, so it is not reused for a client
        // that cannot decode it.
        response.headers.emplace("Vary", "accept-encoding");
        return response;
    });
}

}  // namespace plumewise::framework::api
