#include "plumewise/core/model/float_text.hpp"

#include <array>
#include <charconv>

namespace plumewise::core {

std::string shortest_float_text(float value) {
    // Enough for the longest shortest form of a float, "-1.17549435e-38".
    std::array<char, 32> buffer{};
    const std::to_chars_result written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), written.ptr);
}

}  // namespace plumewise::core
