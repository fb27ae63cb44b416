#pragma once

#include <cstdint>
#include <vector>

namespace plumewise::core::index {

/// Rowids `first` to `last`, both included.
struct RowidRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

/// `first..last` cut into `pieces` ranges of near-equal width (fewer when there are fewer rowids),
/// in order, covering every rowid once. Any span of 64-bit rowids is cut without overflow.
std::vector<RowidRange> cut_rowid_ranges(std::int64_t first, std::int64_t last, std::uint64_t pieces);

}  // namespace plumewise::core::index
