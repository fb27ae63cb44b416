#pragma once

// The scan behind search_similar: the table is cut into rowid ranges, which the workers of the
// pool (each on a connection of its own) and the calling thread (on the caller's) step side by
// side, parsing and scoring every row straight from SQLite's text before the next step. The
// caller's connection holds a read transaction throughout, so that no writer commits between the
// readers' starts. Only rows that may rank are converted whole. Nothing outlives the call.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "index/sqlite_connection.hpp"
#include "plumewise/core/index/vector_index_service.hpp"

namespace plumewise::core::index {

/// Converts and scores every row that `select_all` (the store's SELECT of the whole table, read
/// in rowid order) reads on `connection`, and returns the `limit` best, ordered as a stable sort
/// of all rows by descending score would order them. A row that fails to convert throws as it
/// would when read alone, and the first failure in read order is the one thrown. None when a
/// score is not a number: such a score compares equal to every other, so only sorting every row
/// can place the rows. Failures are ServiceErrors.
std::optional<std::vector<ScoredSkillRow>> scan_similar(SqliteConnection& connection, const char* select_all,
                                                        std::span<const float> query, std::size_t limit);

}  // namespace plumewise::core::index
