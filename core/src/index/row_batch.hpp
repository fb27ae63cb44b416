#pragma once

// The texts of a run of rows copied out of a running SELECT, which keeps each row's texts only
// until its next step, so that another thread can convert them meanwhile.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "index/row_conversion.hpp"
#include "index/sqlite_connection.hpp"

namespace plumewise::core::index {

class RowBatch {
public:
    static constexpr int kColumns = 6;

    /// Empties the batch, keeping its memory for the next rows.
    void clear();
    /// Copies the columns of the statement's current row; a column that holds no text keeps
    /// the reason, which reading it from the batch then throws.
    void add(const SqliteStatement& statement);

    std::size_t size() const { return rows_.size(); }
    std::size_t bytes() const { return texts_.size(); }

    /// The columns of row `index` of the batch, valid until the batch changes.
    class Row final : public RowColumns {
    public:
        Row(const RowBatch& batch, std::size_t index) : batch_(batch), index_(index) {}
        std::string_view text(int column) const override;

    private:
        const RowBatch& batch_;
        std::size_t index_;
    };
    Row row(std::size_t index) const { return Row(*this, index); }

private:
    // A column's text in `texts_`, or the index of its failure in `failures_`.
    struct Column {
        std::size_t offset = 0;
        std::size_t length = 0;
        std::ptrdiff_t failure = -1;
    };

    std::string texts_;
    std::vector<std::array<Column, kColumns>> rows_;
    std::vector<std::string> failures_;
};

}  // namespace plumewise::core::index
