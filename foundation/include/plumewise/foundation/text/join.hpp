#pragma once

#include <concepts>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::foundation::text {

/// The texts with `separator` between each two.
template <std::ranges::input_range Texts>
    requires std::convertible_to<std::ranges::range_reference_t<const Texts&>, std::string_view>
std::string join(const Texts& texts, std::string_view separator) {
    std::string joined;
    bool first = true;
    for (const auto& text : texts) {
        if (!first) joined += separator;
        joined += std::string_view(text);
        first = false;
    }
    return joined;
}

/// The same for a list written in place.
inline std::string join(const std::vector<std::string>& texts, std::string_view separator) {
    return join<std::vector<std::string>>(texts, separator);
}

}  // namespace plumewise::foundation::text
