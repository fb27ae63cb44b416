#pragma once

// Reading the raw request target: the path is split into segments before anything is decoded,
// so that an encoded "/" (%2F) stays inside its segment.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::framework::api {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

/// Fills the raw path and query of `request` from an origin-form target ("/path?query"); false
/// when the target is not one.
bool split_request_target(std::string_view target, Request& request);

/// The segments of a raw path after its leading "/", each percent-decoded; none when a segment
/// does not decode to UTF-8. "/" gives one empty segment.
std::optional<std::vector<std::string>> decode_path_segments(std::string_view raw_path);

/// The pairs of a raw query in order, repeats kept, "+" read as a blank; none when a name or a
/// value does not decode to UTF-8.
std::optional<QueryPairs> decode_query(std::string_view raw_query);

}  // namespace plumewise::framework::api
