#include "plumewise/framework/spec/number_text.hpp"

#include <array>
#include <charconv>

namespace plumewise::framework::spec {

std::string format_float(double value) {
    // Fixed notation of the largest double needs 309 digits; the smallest subnormal 5e-324
    // needs "0." and 324 more.
    std::array<char, 400> buffer;
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    (void)error;  // the buffer holds every double
    return std::string(buffer.data(), end);
}

}  // namespace plumewise::framework::spec
