#include "index/rowid_ranges.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace plumewise::core::index {
namespace {

constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();

// Offsets from `first`, where a whole 64-bit span still fits.
std::uint64_t offset(std::int64_t first, std::int64_t rowid) {
    return static_cast<std::uint64_t>(rowid) - static_cast<std::uint64_t>(first);
}

TEST(RowidRanges, CoverEverySpanOnceInOrderForEveryPieceCount) {
    struct Span {
        std::int64_t first;
        std::int64_t last;
    };
    const Span spans[] = {
        {kLowest, kHighest},  // SQLite's random rowids once the largest is taken
        {1, 1},
        {7, 8},
        {1, 100},
        {-50, -3},
        {-1, 1},
        {kLowest, kLowest + 10},
        {kHighest - 10, kHighest},
        {kLowest, -1},
        {0, kHighest},
        {1, 1'000'003},
    };
    const std::uint64_t large_counts[] = {97, 100, 1'000, 4 * 15, 4 * 5};
    for (const Span& span : spans) {
        const std::uint64_t last_offset = offset(span.first, span.last);
        auto check = [&](std::uint64_t pieces) {
            const std::string where = std::to_string(span.first) + ".." + std::to_string(span.last) + " in " +
                                      std::to_string(pieces);
            const std::vector<RowidRange> ranges = cut_rowid_ranges(span.first, span.last, pieces);
            const std::uint64_t expected = last_offset < pieces - 1 ? last_offset + 1 : pieces;
            ASSERT_EQ(ranges.size(), expected) << where;
            EXPECT_EQ(ranges.front().first, span.first) << where;
            EXPECT_EQ(ranges.back().last, span.last) << where;
            std::uint64_t narrowest = std::numeric_limits<std::uint64_t>::max();
            std::uint64_t widest = 0;
            for (std::size_t i = 0; i < ranges.size(); ++i) {
                const std::uint64_t from = offset(span.first, ranges[i].first);
                const std::uint64_t to = offset(span.first, ranges[i].last);
                ASSERT_LE(from, to) << where << ", range " << i;
                if (i > 0) ASSERT_EQ(from, offset(span.first, ranges[i - 1].last) + 1) << where << ", range " << i;
                narrowest = std::min(narrowest, to - from);
                widest = std::max(widest, to - from);
            }
            EXPECT_LE(widest - narrowest, 1U) << where;
        };
        for (std::uint64_t pieces = 1; pieces <= 64; ++pieces) check(pieces);
        for (const std::uint64_t pieces : large_counts) check(pieces);
    }
}

TEST(RowidRanges, AnEmptySpanHasNoRange) {
    EXPECT_TRUE(cut_rowid_ranges(5, 4, 3).empty());
}

}  // namespace
}  // namespace plumewise::core::index
