#pragma once

// The header lines a server takes: a request that names its Host or its Content-Length twice
// could be read one way here and another way by a proxy or a check before us, and a request of
// very many lines costs memory and time before any handler can refuse it.

#include <cstddef>
#include <optional>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::framework::api {

/// Far above the 20 or so lines of a browser or a command-line client, far below a flood.
inline constexpr std::size_t kMaxHeaderLines = 100;

/// The 431 answer to a head of more than kMaxHeaderLines lines.
Response too_many_header_lines();

/// 431 when `headers` holds more than kMaxHeaderLines lines; 400 when Host or Content-Length
/// comes more than once; none when the lines pass.
std::optional<Response> refused_header_lines(const Headers& headers);

}  // namespace plumewise::framework::api
