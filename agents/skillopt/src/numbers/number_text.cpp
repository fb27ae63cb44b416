#include "plumewise/agents/skillopt/numbers/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace plumewise::agents::skillopt::numbers {

std::string shortest_decimal(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation without a precision is the shortest round-trip digits, never an exponent;
    // the largest double needs 309 digits and a sign.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace plumewise::agents::skillopt::numbers
