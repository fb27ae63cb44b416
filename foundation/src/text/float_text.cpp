/*
 * Gives the shortest decimal text that reads back as the same float, and the double nearest to
 * that text, so that 0.1f becomes 0.1 and not 0.10000000149011612.
 */
#include "plumewise/foundation/text/float_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace plumewise::foundation::text {

std::string shortest_float_text(float value) {
    // Enough for the longest shortest form of a float, "-1.17549435e-38".
    std::array<char, 32> buffer{};
    const std::to_chars_result written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), written.ptr);
}

double shortest_float_double(float value) {
    // Infinities and NaN have no decimal digits to go through, so they widen directly.
    if (!std::isfinite(value)) return value;
    const std::string text = shortest_float_text(value);
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

}  // namespace plumewise::foundation::text
