#include "plumewise/framework/api/compression.hpp"

#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace plumewise::framework::api {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The weight of one Accept-Encoding item: 1 without ";q=", 0 for an unreadable one.
double quality_of(std::string_view parameters) {
    const std::size_t q = parameters.find("q=");
    if (q == std::string_view::npos) return 1.0;
    const std::string value(trimmed(parameters.substr(q + 2)));
    char* end = nullptr;
    const double weight = std::strtod(value.c_str(), &end);
    return end == value.c_str() ? 0.0 : weight;
}

bool compressible(const Response& response) {
    if (response.body.size() < kCompressionThreshold || response.header("Content-Encoding")) return false;
    const std::string type = response.header("Content-Type").value_or("");
    if (type.starts_with("application/grpc") || type.starts_with("text/event-stream")) return false;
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
        if (equals_ignoring_case(name, "gzip")) gzip = weight;
        if (equals_ignoring_case(name, "deflate")) deflate = weight;
        if (comma == std::string_view::npos) break;
        accept_encoding.remove_prefix(comma + 1);
    }
    if (gzip <= 0 && deflate <= 0) return std::nullopt;
    return gzip >= deflate ? "gzip" : "deflate";
}

std::string compress(std::string_view data, bool gzip) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib could not start a stream");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("zlib could not compress the body");
    return out;
}

Layer compression_layer() {
    return layer_of([](Request& request, const Handler& next) {
        Response response = next(request);
        const std::optional<std::string> encoding = negotiate_encoding(request.header("Accept-Encoding").value_or(""));
        if (!encoding || !compressible(response)) return response;
        response.body = compress(response.body, *encoding == "gzip");
        response.set_header("Content-Encoding", *encoding);
        response.headers.emplace("Vary", "accept-encoding");
        return response;
    });
}

}  // namespace plumewise::framework::api
