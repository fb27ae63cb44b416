#include "plumewise/cli/output/format_size.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace plumewise::cli::output {
namespace {

TEST(FormatSize, PicksTheUnitAndOneDecimal) {
    constexpr std::uint64_t kKb = 1024;
    constexpr std::uint64_t kTb = kKb * kKb * kKb * kKb;
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        // 1.25 is exact in binary, so the tie goes to the even digit as printf rounds it.
        {1280, "1.2 KB"},
        {1331, "1.3 KB"},
        // Just below the next unit the rounded value may read 1024.0 of the smaller one.
        {kKb * kKb - 1, "1024.0 KB"},
        {kKb * kKb, "1.0 MB"},
        {kKb * kKb * kKb * 3 / 2, "1.5 GB"},
        {kTb, "1.0 TB"},
        {kTb * 2048, "2048.0 TB"},
        {std::numeric_limits<std::uint64_t>::max(), "16777216.0 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace plumewise::cli::output
