#pragma once

// The scan behind search_similar: the calling thread steps through the rows and copies them out
// in batches, the worker pool converts and scores the batches, and the calling thread takes
// them back in read order, keeping only the best rows. Nothing outlives the call.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "index/sqlite_connection.hpp"
#include "plumewise/core/index/vector_index_service.hpp"

namespace plumewise::core::index {

/// Converts and scores every row that `next_row` steps `statement` onto (it returns false after
/// the last row and throws when a step fails) and returns the `limit` best, ordered as a stable
/// sort of all rows by descending score would order them. A row that fails to convert throws as
/// it would when read alone, and the first failure in read order is the one thrown; a failing
/// step throws after every row before it. None when a score is not a number: such a score
/// compares equal to every other, so only sorting every row can place the rows.
std::optional<std::vector<ScoredSkillRow>> scan_similar(const SqliteStatement& statement,
                                                        const std::function<bool()>& next_row,
                                                        std::span<const float> query, std::size_t limit);

}  // namespace plumewise::core::index
