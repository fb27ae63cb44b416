#include "plumewise/foundation/compression/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <stdexcept>
#include <string>

namespace plumewise::foundation::compression {
namespace {

// `data` inflated by zlib reading `window_bits`' framing; "(no end)" when the stream is cut short.
std::string inflated(const std::string& data, int window_bits) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, window_bits), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[1u << 16];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "(no end)";
}

TEST(Deflate, EachFramingReadsBackAcrossTheInputSlices) {
    // Over three of the one-MiB slices zlib is fed, of bytes that don't compress away.
    std::mt19937 random(11);
    std::string large((3u << 20) + 17, '\0');
    for (char& c : large) c = static_cast<char>('a' + random() % 16);
    const struct {
        DeflateWrapper wrapper;
        int window_bits;
    } framings[] = {{DeflateWrapper::Raw, -MAX_WBITS}, {DeflateWrapper::Zlib, MAX_WBITS}, {DeflateWrapper::Gzip, MAX_WBITS + 16}};
    for (const auto& framing : framings) {
        for (const std::string& data : {std::string(), std::string("a"), large}) {
            // Not EXPECT_EQ: a failure would print megabytes.
            EXPECT_TRUE(inflated(deflate_bytes(data, kDefaultLevel, framing.wrapper), framing.window_bits) == data)
                << framing.window_bits << " " << data.size();
        }
    }
}

TEST(Deflate, ALevelZlibRefusesIsAnInvalidArgument) {
    try {
        deflate_bytes("x", 42, DeflateWrapper::Raw);
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "the compressor could not start");
    }
}

}  // namespace
}  // namespace plumewise::foundation::compression
