#pragma once

#include <string>
#include <string_view>

namespace plumewise::foundation::compression {

/// The framing around a deflate stream: none (as ZIP entries hold it), zlib, or gzip.
enum class DeflateWrapper { Raw, Zlib, Gzip };

/// zlib's default compression level.
inline constexpr int kDefaultLevel = -1;

/// `data` compressed with deflate at `level` (0 to 9, or kDefaultLevel) in `wrapper`'s framing.
/// Long inputs are fed in slices, so any size works. Throws std::invalid_argument "the compressor
/// could not start" for a level zlib refuses, std::bad_alloc when zlib has no memory, and
/// std::runtime_error "the compressor failed" when the stream does not end.
std::string deflate_bytes(std::string_view data, int level, DeflateWrapper wrapper);

}  // namespace plumewise::foundation::compression
