/*
 * Sorts its own copy of the names, so callers keep their order; six names a to f give "a, b, c, d,
 * e, …".
 */
#include "bundles/name_listing.hpp"

#include <algorithm>
#include <cstddef>

namespace plumewise::core::bundles {

namespace {
constexpr std::size_t kShownNames = 5;
}  // namespace

std::string capped_name_list(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string text;
    for (std::size_t at = 0; at < names.size() && at < kShownNames; ++at) text += (at == 0 ? "" : ", ") + names[at];
    if (names.size() > kShownNames) text += ", …";
    return text;
}

}  // namespace plumewise::core::bundles
