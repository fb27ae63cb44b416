#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::foundation::compression {

/// The framing around a deflate stream: none (as ZIP entries hold it), zlib, or gzip.
enum class DeflateWrapper { Raw, Zlib, Gzip };

/// zlib's default compression level.
inline constexpr int kDefaultLevel = -1;

class DeflateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// `data` compressed with deflate at `level` (0 to 9, or kDefaultLevel) in `wrapper`'s framing.
/// Long inputs are fed in slices, so any size works. Throws DeflateError when zlib fails.
std::string deflate_bytes(std::string_view data, int level, DeflateWrapper wrapper);

}  // namespace plumewise::foundation::compression
