#pragma once

// Turning the six text columns of a row into an IndexedSkillRow, the same way wherever the row
// was read: straight from a statement or from texts copied out for another thread.

#include <string_view>

#include "index/sqlite_connection.hpp"
#include "plumewise/core/index/vector_index_service.hpp"

namespace plumewise::core::index {

/// The columns of one row in the order of the store's SELECT.
class RowColumns {
public:
    virtual ~RowColumns() = default;
    /// The column's text; throws a std::exception saying why when the column holds none.
    virtual std::string_view text(int column) const = 0;
};

/// The statement's current row as the columns to convert.
class StatementRow final : public RowColumns {
public:
    explicit StatementRow(const SqliteStatement& statement) : statement_(statement) {}
    std::string_view text(int column) const override { return statement_.column_view(column); }

private:
    const SqliteStatement& statement_;
};

/// Converts the columns one after another; the first that fails to read or convert throws
/// ServiceError "Failed to parse skill: " followed by the reason.
IndexedSkillRow convert_row(const RowColumns& columns);

}  // namespace plumewise::core::index
