#pragma once

// The rows `skill list` shows and their four renderings: table, grid, JSON and XML. The renderer
// computes nothing about the skills; every value comes from the rows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/cli/output/output_format.hpp"
#include "plumewise/core/skill_listing/skill_list.hpp"

namespace plumewise::cli::skill {

using core::skill_listing::ListRow;
using core::skill_listing::reconciliation_name;
using core::skill_listing::ReconciliationState;

/// The presence words of a row joined with "; " (the state word only where no presence word
/// already says it), or "-".
std::string list_row_flags(const ListRow& row);

/// "Y" or "-".
std::string_view list_bool_cell(bool value);

/// "  - {name} (v{version})", the source part, with `details` the details part, and a line end.
std::string grid_row_line(const ListRow& row, bool details);

/// Appends the cells padded to their column widths (widths in bytes, padding in characters) joined
/// by two blanks; the last cell is padded too.
void append_table_line(std::string& text, const std::vector<std::size_t>& widths, const std::vector<std::string_view>& cells);

/// The text printed for the rows. Throws the JSON library's error when a text cannot be written
/// as JSON (text that is not UTF-8); the other forms cannot fail.
std::string render_skill_list(const std::vector<ListRow>& rows, output::OutputFormat format, bool details);

}  // namespace plumewise::cli::skill
