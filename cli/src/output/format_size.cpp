/*
 * Turns a byte count into short text by dividing by 1024 until the value drops below it or the
 * last unit is reached: 1536 becomes 1.5 KB, and 1023 stays exact as 1023 B.
 */
#include "plumewise/cli/output/format_size.hpp"

#include <array>
#include <cstdio>

namespace plumewise::cli::output {

std::string format_size(std::uint64_t bytes) {
    static constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    if (unit == 0) return std::to_string(bytes) + " B";
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits[unit]);
    return text.data();
}

}  // namespace plumewise::cli::output
