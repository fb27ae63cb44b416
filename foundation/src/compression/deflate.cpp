/*
 * Compresses a whole byte string in memory with zlib. The wrapper choice becomes zlib's
 * window-bits argument, then an outer loop feeds input slices while an inner loop drains a fixed
 * buffer into the result until the stream is finished.
 */
#include "plumewise/foundation/compression/deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

namespace plumewise::foundation::compression {

namespace {

// zlib reads the wrapper from this number: negative writes bare deflate data, positive adds the
// zlib header and checksum, and 16 more selects gzip, so a MAX_WBITS of 15 gives -15, 15 or 31.
int window_bits(DeflateWrapper wrapper) {
    switch (wrapper) {
        case DeflateWrapper::Raw: return -MAX_WBITS;
        case DeflateWrapper::Zlib: return MAX_WBITS;
        case DeflateWrapper::Gzip: return MAX_WBITS + 16;
    }
    return MAX_WBITS;
}

}  // namespace

// zlib counts in uInt, so long inputs are fed in slices.
std::string deflate_bytes(std::string_view data, int level, DeflateWrapper wrapper) {
    z_stream stream{};
    const int started = deflateInit2(&stream, level, Z_DEFLATED, window_bits(wrapper), 8, Z_DEFAULT_STRATEGY);
    if (started == Z_MEM_ERROR) throw std::bad_alloc();
    if (started != Z_OK) throw std::invalid_argument("the compressor could not start");
    // Ends the stream also when appending the output runs out of memory.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&stream, deflateEnd);
    constexpr std::size_t kSlice = 1u << 20;
    std::string out;
    char buffer[1u << 16];
    std::size_t fed = 0;
    int flush = Z_NO_FLUSH;
    int result = Z_OK;
    do {
        const std::size_t slice = std::min(kSlice, data.size() - fed);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
        stream.avail_in = static_cast<uInt>(slice);
        fed += slice;
        // Finishing is asked for with the last slice: 2.5 MiB goes in as 1, 1 and 0.5 MiB, and
        // empty input still makes one finishing pass.
        flush = fed == data.size() ? Z_FINISH : Z_NO_FLUSH;
        // A buffer filled to the end may leave output waiting inside zlib.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    if (result != Z_STREAM_END) throw std::runtime_error("the compressor failed");
    return out;
}

}  // namespace plumewise::foundation::compression
