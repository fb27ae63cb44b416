#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::framework::api {

/// Bodies smaller than this go out as they are.
inline constexpr std::size_t kCompressionThreshold = 32;

/// "gzip" or "deflate", whichever an Accept-Encoding value prefers (gzip on a tie), or none when
/// it offers neither.
std::optional<std::string> negotiate_encoding(std::string_view accept_encoding);

/// Compresses answers with gzip or deflate as the request's Accept-Encoding asks, at the default
/// level; never bodies under kCompressionThreshold, gRPC, event streams, or images other than SVG.
Layer compression_layer();

/// `data` as a gzip stream, or a zlib (deflate) stream when `gzip` is false.
std::string compress(std::string_view data, bool gzip);

}  // namespace plumewise::framework::api
