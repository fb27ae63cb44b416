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

/// The pieces of `text` between each two `separator`s, as join would have joined them: an empty
/// text is one empty piece. The views point into `text`.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

}  // namespace plumewise::foundation::text
