#include "index/rowid_ranges.hpp"

#include <algorithm>

namespace plumewise::core::index {

std::vector<RowidRange> cut_rowid_ranges(std::int64_t first, std::int64_t last, std::uint64_t pieces) {
    if (last < first) return {};
    // Offsets from `first` are counted in 128 bits: the whole 64-bit range holds 2^64 rowids,
    // one more than a 64-bit count can say.
    using Wide = unsigned __int128;
    const Wide count = Wide(static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first)) + 1;
    const Wide cuts = std::clamp<Wide>(pieces, 1, count);
    std::vector<RowidRange> ranges;
    ranges.reserve(static_cast<std::size_t>(cuts));
    const auto at = [&](Wide offset) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(offset));
    };
    for (Wide piece = 0; piece < cuts; ++piece) {
        const Wide from = count * piece / cuts;
        const Wide to = count * (piece + 1) / cuts - 1;
        ranges.push_back(RowidRange{at(from), at(to)});
    }
    return ranges;
}

}  // namespace plumewise::core::index
