/*
 * Packs the column texts of many rows into one string and gives them back by offset and length.
 */
#include "index/row_batch.hpp"

#include <stdexcept>

namespace plumewise::core::index {

void RowBatch::clear() {
    texts_.clear();
    rows_.clear();
    failures_.clear();
}

void RowBatch::add(const SqliteStatement& statement) {
    std::array<Column, kColumns>& row = rows_.emplace_back();
    for (int column = 0; column < kColumns; ++column) {
        try {
            const std::string_view text = statement.column_view(column);
            // Offsets are stored, not views, since a later append may move the buffer. From an
            // empty batch, "ab" then "cde" give 0 and 2, then 2 and 3.
            row[column] = Column{.offset = texts_.size(), .length = text.size()};
            texts_.append(text);
        } catch (const SqliteError& error) {
            // Taken before the message is added, so it is that message's index.
            row[column].failure = static_cast<std::ptrdiff_t>(failures_.size());
            failures_.emplace_back(error.what());
        }
    }
}

std::string_view RowBatch::Row::text(int column) const {
    const Column& found = batch_.rows_[index_][column];
    if (found.failure >= 0) throw std::runtime_error(batch_.failures_[static_cast<std::size_t>(found.failure)]);
    return std::string_view(batch_.texts_).substr(found.offset, found.length);
}

}  // namespace plumewise::core::index
