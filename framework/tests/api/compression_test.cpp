/*
 * Checks which encoding is picked from an Accept-Encoding header, then which responses are
 * compressed with it. The second test runs a handler through the layer and unpacks the sent body
 * again, so a correct header over damaged data also fails. Bodies that should stay plain must
 * arrive unchanged.
 */
#include "plumewise/framework/api/compression.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "request_fixture.hpp"

namespace plumewise::framework::api {
namespace {

// Unpacks `data` with a single inflate() call, so the output must fit in 64 KiB; a larger one
// would not reach Z_STREAM_END and would fail the check.
std::string inflate_all(const std::string& data, bool gzip) {
    z_stream stream{};
    // 15 is the largest window and expects the zlib wrapper, which HTTP calls deflate; adding 16
    // expects a gzip header instead.
    inflateInit2(&stream, gzip ? 15 + 16 : 15);
    std::string out(64 * 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

TEST(Compression, NegotiatesGzipOrDeflateOnly) {
    // gzip wins a tie, a weight of 0.5 loses to the implied 1 of deflate, q=0 rules gzip out, and
    // "*" beside identity selects nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"gzip", "gzip"},
        {"deflate", "deflate"},
        {"br", std::nullopt},
        {"", std::nullopt},
        {"gzip, deflate, br", "gzip"},
        {"gzip;q=0.5, deflate", "deflate"},
        {"GZIP", "gzip"},
        {"gzip;q=0, br", std::nullopt},
        {"identity, *", std::nullopt},
    };
    for (const auto& [header, expected] : cases) EXPECT_EQ(negotiate_encoding(header), expected) << header;
}

TEST(Compression, CompressesWhatIsLargeEnoughAndNotExcluded) {
    struct Case {
        std::string content_type;
        std::size_t size;
        std::string accept;
        std::optional<std::string> encoding;
    };
    // The pair 32 and 31 pins the smallest size that is compressed. SVG is compressed although
    // PNG, also an image type, is not.
    const std::vector<Case> cases = {
        {"application/json", 32, "gzip", "gzip"},
        {"application/json", 31, "gzip", std::nullopt},
        {"application/json", 100, "deflate", "deflate"},
        {"application/json", 100, "br", std::nullopt},
        {"image/png", 100, "gzip", std::nullopt},
        {"image/svg+xml", 100, "gzip", "gzip"},
        {"text/event-stream", 100, "gzip", std::nullopt},
        {"application/grpc+proto", 100, "gzip", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string body(c.size, 'a');
        const Handler handler = compression_layer()([&](Request&) {
            Response response = Response::text(200, body);
            response.set_header("Content-Type", c.content_type);
            return response;
        });
        Request request = testing::make_request("GET", "/", {{"Accept-Encoding", c.accept}});
        const Response response = handler(request);
        const std::string shown = c.content_type + " " + std::to_string(c.size) + " " + c.accept;
        EXPECT_EQ(response.header("Content-Encoding"), c.encoding) << shown;
        const std::string sent = c.encoding ? inflate_all(response.body, *c.encoding == "gzip") : response.body;
        EXPECT_EQ(sent, body) << shown;
    }
}

}  // namespace
}  // namespace plumewise::framework::api
