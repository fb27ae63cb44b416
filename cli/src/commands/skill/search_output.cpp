/*
 * Renders search results as text, XML or JSON for the search command, without printing anything
 * itself. The table is built in two passes: the cells and column widths are collected first, then
 * the borders and rows are laid out from them. Table and grid pass the items' texts through the
 * cell cleaning, the XML escapes them, and the JSON keeps them as they are. Fields an item lacks
 * are handled per format: XML leaves the element out, JSON writes null.
 */
#include "commands/skill/search_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "plumewise/foundation/text/float_text.hpp"
#include "plumewise/cli/output/output_format.hpp"
#include "plumewise/cli/output/outside_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::skill {

namespace {


constexpr std::size_t kDescriptionWidth = 50;
// Three less than the width, so that the "..." fits: 47 + 3 = 50. Change both together.
constexpr std::size_t kDescriptionCut = 47;
constexpr std::string_view kNoDescription = "No description";

std::string found_line(std::size_t count, std::string_view query) {
    // One result gives "Found 1 skill matching", any other count the plural.
    return fmt::format("Found {} skill{} matching '{}':", count, count == 1 ? "" : "s", query);
}

// Rounded to three decimals: 0.87654 is shown as 0.877.
std::string similarity_text(float similarity) { return fmt::format("{:.3f}", similarity); }

// A long description is cut to its first 47 bytes, never inside a character.
std::string description_cell(const std::optional<std::string>& description) {
    // The placeholder stands for a missing description only; one that is present but empty stays
    // empty.
    if (!description) return std::string(kNoDescription);
    // Cleaned before it is measured, so the limit applies to the text as shown.
    const std::string shown = output::cell_text(*description);
    if (shown.size() <= kDescriptionWidth) return shown;
    // Moves back to the start of a character when byte 47 falls inside one. If a two-byte
    // character occupies bytes 46 and 47, the cut is at 46 and the cell has 49 bytes with the
    // dots.
    const std::size_t cut = foundation::text::floor_char_boundary(shown, kDescriptionCut);
    return shown.substr(0, cut) + "...";
}

// The five columns: their headers and, per item, the cells; the last one only for items that
// have a similarity.
struct SearchTable {
    std::vector<std::string> headers{"ID", "Name", "Description", "Source"};
    // One entry per header, in the same order; a row may have fewer cells than that.
    std::vector<std::size_t> widths;
    std::vector<std::vector<std::string>> rows;
};

SearchTable search_table(const std::vector<SearchResultItem>& items) {
    SearchTable table;
    // One item with a similarity is enough to add the column. The header must be in place before
    // the widths are set up, because the loop over the cells writes to widths by column index.
    const bool similarity_column =
        std::any_of(items.begin(), items.end(), [](const SearchResultItem& item) { return item.similarity.has_value(); });
    if (similarity_column) table.headers.emplace_back("Similarity");
    // Starting from the headers keeps a column at least as wide as its title, even when its cells
    // are shorter.
    for (const std::string& header : table.headers) table.widths.push_back(header.size());
    for (const SearchResultItem& item : items) {
        std::vector<std::string> row{output::cell_text(item.id), output::cell_text(item.name),
                                     description_cell(item.description), output::cell_text(item.source)};
        // An item without a similarity keeps four cells, also when the table has five columns.
        if (item.similarity) row.push_back(similarity_text(*item.similarity));
        for (std::size_t column = 0; column < row.size(); ++column) {
            table.widths[column] = std::max(table.widths[column], row[column].size());
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

std::string border_line(const std::vector<std::size_t>& widths) {
    std::string line = "+";
    // The 2 covers the space on either side of a cell in row_line: widths 2 and 4 give
    // +----+------+.
    for (const std::size_t width : widths) line += std::string(width + 2, '-') + "+";
    return line;
}

// Widths are counted in bytes but the padding in characters, so a cell with non-ASCII text
// comes out shorter on screen: the layout users of this table know.
std::string row_line(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
    std::string line = "|";
    // Runs over the cells, not the widths, so a four-cell row ends after its fourth column.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::size_t characters = foundation::text::count_characters(cells[i]);
        // The sizes are unsigned, so without the comparison a cell with more characters than the
        // width would wrap around to a huge padding.
        line += " " + cells[i] + std::string(widths[i] > characters ? widths[i] - characters : 0, ' ') + " |";
    }
    return line;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    // Writes an explicit null, so the key is present in each item whether or not there is a value.
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json similarity_json(const std::optional<float>& similarity) {
    // JSON has no form for NaN or infinity, so they are written as null, like a missing
    // similarity.
    if (!similarity || !std::isfinite(*similarity)) return nullptr;
    // A direct widening to double would expose rounding digits: 0.1f would appear as
    // 0.10000000149011612.
    return foundation::text::shortest_float_double(*similarity);
}

void append_element(std::string& xml, std::string_view name, std::string_view text) {
    // The name is used for both tags and is not escaped, so it must be a valid element name.
    xml += fmt::format("    <{0}>{1}</{0}>\n", name, output::xml_escape(text));
}

}  // namespace

std::string render_search_table(const std::vector<SearchResultItem>& items, std::string_view query) {
    // Without items there is no table at all, just this sentence.
    if (items.empty()) return fmt::format("No skills found matching '{}'", query);
    const SearchTable table = search_table(items);
    const std::string border = border_line(table.widths);
    std::string text = found_line(items.size(), query) + "\n\n";
    text += border + "\n" + row_line(table.headers, table.widths) + "\n" + border + "\n";
    for (const std::vector<std::string>& row : table.rows) text += row_line(row, table.widths) + "\n";
    // Ends without a line break, which is left to whoever prints the text.
    return text + border;
}

std::string render_search_grid(const std::vector<SearchResultItem>& items, std::string_view query) {
    // Nothing found gives an empty string here, not a sentence as in the table.
    if (items.empty()) return "";
    std::string text = found_line(items.size(), query) + "\n\n";
    for (const SearchResultItem& item : items) {
        text += "  - " + output::cell_text(item.name);
        // Without a description the colon goes too, so the source follows the name directly.
        if (item.description) text += ": " + output::cell_text(*item.description);
        text += " (" + output::cell_text(item.source) + ")";
        if (item.similarity) text += " [" + similarity_text(*item.similarity) + "]";
        text += "\n";
    }
    return text;
}

std::string render_search_xml(const std::vector<SearchResultItem>& items) {
    // An empty list still yields a complete document, with an empty skills element.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n";
    for (const SearchResultItem& item : items) {
        xml += fmt::format("  <skill id=\"{}\" source=\"{}\">\n", output::xml_escape(item.id), output::xml_escape(item.source));
        append_element(xml, "name", item.name);
        if (item.description) append_element(xml, "description", *item.description);
        // Uses the same three decimals as the table; the JSON output carries the number unrounded.
        if (item.similarity) append_element(xml, "similarity", similarity_text(*item.similarity));
        if (item.path) append_element(xml, "path", *item.path);
        if (item.repository) append_element(xml, "repository", *item.repository);
        xml += "  </skill>\n";
    }
    return xml + "</skills>\n";
}

nlohmann::ordered_json search_items_json(const std::vector<SearchResultItem>& items) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const SearchResultItem& item : items) {
        // The ordered type keeps the keys in the order written here, id first. All nine are
        // present for each item.
        array.push_back({
            {"id", item.id},
            {"name", item.name},
            {"description", optional_text(item.description)},
            {"source", item.source},
            {"similarity", similarity_json(item.similarity)},
            {"path", optional_text(item.path)},
            {"repository", optional_text(item.repository)},
            {"version", optional_text(item.version)},
            {"install_command", optional_text(item.install_command)},
        });
    }
    return array;
}

nlohmann::json partial_search_json(const RemoteSearchOutcome& outcome) {
    nlohmann::json failures = nlohmann::json::array();
    for (const core::search::RepositorySearchFailure& failure : outcome.failures) {
        failures.push_back({{"message", failure.message}, {"repository", failure.repository}});
    }
    // Plain nlohmann::json sorts its keys, and the conversion applies that to the items as well:
    // in a partial result they begin with description, not id.
    return {{"failures", std::move(failures)},
            {"outcome", "partial"},
            {"results", nlohmann::json(search_items_json(outcome.results))}};
}

std::vector<std::string> install_lines(const std::vector<SearchResultItem>& items) {
    std::vector<std::string> lines;
    for (const SearchResultItem& item : items) {
        // Items without a command are skipped, so the list can be shorter than the results or
        // empty.
        if (item.install_command) lines.push_back("Install " + item.id + ": " + *item.install_command);
    }
    return lines;
}

}  // namespace plumewise::cli::skill
