/*
 * Turns the listed skill rows into one finished string, as a table, a grid, JSON or XML, chosen in
 * render_skill_list. The table goes over the rows twice, first to measure the columns and then to
 * write the lines, and it works on string views whose owners must outlive both passes. Table and
 * XML share one flags text per row, built from the presence words and, where it adds something,
 * the reconciliation state. Table and grid answer an empty list with a sentence, while JSON and
 * XML give an empty array or an empty root element. Nothing is printed here; the caller gets the
 * text or the JSON library's exception.
 */
#include "commands/skill/list_output.hpp"

#include <deque>

#include <nlohmann/json.hpp>

#include "plumewise/cli/output/outside_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::skill {

namespace {


constexpr std::string_view kNoSkills = "No skills found.";

std::string_view bool_word(bool value) { return value ? "true" : "false"; }

// A presence word already tells these states; the state word would only repeat it.
bool state_word_shown(const ListRow& row) {
    // Each state with a presence word of its own is tied to that one flag. A MissingLock row with
    // missing_from_lock set hides the state word; with the flag unset the word is shown, so the
    // state is not lost.
    switch (row.reconciliation) {
        case ReconciliationState::Ok:
            return false;
        case ReconciliationState::MissingContent:
            return !row.missing_from_folder;
        case ReconciliationState::MissingLock:
            return !row.missing_from_lock;
        case ReconciliationState::Extraneous:
            return !row.extraneous;
        // The remaining states have no presence word that could stand for them, so their own word
        // is needed.
        default:
            return true;
    }
}

using TableCells = std::vector<std::string_view>;

// The order and number of headers must match what table_cells pushes for the same `details`,
// because widths and cells are paired by index: four columns without details, ten with them.
TableCells table_headers(bool details) {
    if (!details) return {"ID", "Name", "Description", "Flags"};
    return {"ID", "Name", "Description", "Version", "Manifest", "Lock", "Installed", "Source Path", "Type", "Flags"};
}

// The skills' own texts of a row as its cells show them: on one line, their control characters
// escaped. They view the row's texts, or the copies in `changed` of those that needed a change.
struct ShownTexts {
    std::string_view name;
    std::string_view description;
    std::optional<std::string_view> version;
};

// A deque, since its strings never move once added: the views stay theirs.
using ChangedTexts = std::deque<std::string>;

// An empty `copy` after the call is taken to mean that the text needed no change, and the view
// into the row is returned. Otherwise the copy moves into the deque first and the view is taken
// from there, since a view of the local string would dangle on return.
std::string_view shown_text(std::string_view text, ChangedTexts& changed) {
    std::string copy;
    const std::string_view cell = output::cell_view(text, copy);
    if (copy.empty()) return cell;
    return changed.emplace_back(std::move(copy));
}

// An absent version stays absent here, and table_cells turns it into "-".
ShownTexts shown_in_cells(const ListRow& row, ChangedTexts& changed) {
    return {.name = shown_text(row.name, changed),
            .description = shown_text(row.description, changed),
            .version = row.version ? std::optional(shown_text(*row.version, changed)) : std::nullopt};
}

// Views into the row, its shown texts and its flags text, which the caller keeps.
void table_cells(const ListRow& row, const ShownTexts& shown, const std::string& flags, bool details, TableCells& cells) {
    // Assigning replaces the cells of the row before, so one vector serves all rows and its
    // storage is reused.
    cells.assign({row.id, shown.name, shown.description});
    if (details) {
        cells.push_back(shown.version ? *shown.version : "-");
        cells.push_back(list_bool_cell(row.in_manifest));
        cells.push_back(list_bool_cell(row.in_lock));
        cells.push_back(list_bool_cell(row.installed));
        cells.push_back(row.source_path ? std::string_view(*row.source_path) : "-");
        cells.push_back(row.source_type ? std::string_view(*row.source_type) : "-");
    }
    // The flags come last in both layouts, as in table_headers.
    cells.push_back(flags);
}

// Not foundation::text::trim_ascii_white_space: only the end, and only spaces and tabs.
std::string without_trailing_blanks(std::string line) {
    // For "ab  " the last kept character is at 1, so erasing starts at 2. A line of blanks alone
    // finds nothing and is erased from 0, because npos + 1 must not be relied on to say so.
    const std::size_t end = line.find_last_not_of(" \t");
    line.erase(end == std::string::npos ? 0 : end + 1);
    return line;
}

// The rows' cells are viewed twice, for the widths and for the lines, and copied only into the text.
std::string render_table(const std::vector<ListRow>& rows, bool details) {
    // With no rows there is no header or rule either, just the sentence.
    if (rows.empty()) return std::string(kNoSkills);
    ChangedTexts changed;
    std::vector<ShownTexts> shown;
    shown.reserve(rows.size());
    // The shown texts are made once and kept for both passes, so the escaping is not repeated and
    // the measured text is the text written.
    for (const ListRow& row : rows) shown.push_back(shown_in_cells(row, changed));
    const TableCells headers = table_headers(details);
    std::vector<std::string> flags;
    flags.reserve(rows.size());
    std::vector<std::size_t> widths;
    // Each column starts as wide as its header and only grows: "ID" with identifiers of 5 and 9
    // bytes ends at 9.
    for (const std::string_view header : headers) widths.push_back(header.size());
    TableCells cells;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // The flags text is stored because the cells only view it; the second pass reads the same
        // string again.
        flags.push_back(list_row_flags(rows[index]));
        table_cells(rows[index], shown[index], flags.back(), details, cells);
        for (std::size_t column = 0; column < widths.size(); ++column) {
            widths[column] = std::max(widths[column], cells[column].size());
        }
    }
    std::string header;
    append_table_line(header, widths, headers);
    // The rule is as long as the header line before its trailing blanks are cut, so it spans the
    // full width of the last column. Two columns of 9 and 4 give 9 + 2 + 4 = 15 dashes for ASCII
    // headers.
    std::string text = "\n" + without_trailing_blanks(header) + "\n" + std::string(header.size(), '-') + "\n";
    // Room for one header-wide line and its line end per row, plus the closing line end. Rows with
    // non-ASCII text can take more bytes, and then the string simply grows.
    text.reserve(text.size() + (header.size() + 1) * rows.size() + 1);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        table_cells(rows[index], shown[index], flags[index], details, cells);
        // Unlike the header, row lines keep the blanks after their last cell.
        append_table_line(text, widths, cells);
        text += '\n';
    }
    return text + "\n";
}

std::string render_grid(const std::vector<ListRow>& rows, bool details) {
    if (rows.empty()) return std::string(kNoSkills);
    std::string text;
    for (const ListRow& row : rows) text += grid_row_line(row, details);
    return text;
}

// An absent value is written as null instead of being left out, so each JSON object has the same
// keys.
nlohmann::ordered_json optional_json(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The ordered JSON type keeps the keys in the order written here; the plain type would sort them.
// The raw texts are used, not the cell forms, and `details` plays no part, as the whole row is
// always given.
nlohmann::ordered_json row_json(const ListRow& row) {
    return {{"id", row.id},
            {"name", row.name},
            {"description", row.description},
            {"version", optional_json(row.version)},
            {"in_manifest", row.in_manifest},
            {"in_lock", row.in_lock},
            {"installed", row.installed},
            {"source_path", optional_json(row.source_path)},
            {"source_type", optional_json(row.source_type)},
            {"missing_from_folder", row.missing_from_folder},
            {"missing_from_lock", row.missing_from_lock},
            {"missing_from_manifest", row.missing_from_manifest},
            {"desired_constraint", optional_json(row.desired_constraint)},
            {"locked_version", optional_json(row.locked_version)},
            {"actual_version", optional_json(row.actual_version)},
            {"reconciliation", reconciliation_name(row.reconciliation)},
            {"owners", row.owners},
            {"groups", row.groups},
            {"mutable", row.mutable_content},
            {"override_active", row.override_active},
            {"extraneous", row.extraneous}};
}

std::string render_json(const std::vector<ListRow>& rows) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const ListRow& row : rows) array.push_back(row_json(row));
    // Indents by two blanks. This is where text that is not valid UTF-8 throws; building the array
    // does not check it.
    return array.dump(2);
}

// Only the value is escaped, so `name` must already be a valid element name; the callers pass
// literals.
std::string xml_element(std::string_view name, std::string_view value) {
    return "    <" + std::string(name) + ">" + output::xml_escape(value) + "</" + std::string(name) + ">\n";
}

std::string xml_skill(const ListRow& row, bool details) {
    std::string text = "  <skill id=\"" + output::xml_escape(row.id) + "\">\n";
    text += xml_element("name", row.name);
    text += xml_element("description", row.description);
    if (details) text += xml_element("reconciliation", reconciliation_name(row.reconciliation));
    // Absent values leave their element out, where JSON would write null.
    if (row.version) text += xml_element("version", *row.version);
    if (row.source_path) text += xml_element("source_path", *row.source_path);
    if (row.source_type) text += xml_element("source_type", *row.source_type);
    text += xml_element("in_manifest", bool_word(row.in_manifest));
    text += xml_element("in_lock", bool_word(row.in_lock));
    text += xml_element("installed", bool_word(row.installed));
    // The "-" that fills an empty table cell means no flags, so no element is written for it.
    if (const std::string flags = list_row_flags(row); flags != "-") text += xml_element("flags", flags);
    return text + "  </skill>\n";
}

std::string render_xml(const std::vector<ListRow>& rows, bool details) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n";
    for (const ListRow& row : rows) text += xml_skill(row, details);
    return text + "</skills>\n";
}

}  // namespace

// The words come in a fixed order. A row missing from the lock, with state MissingLock and
// editable content, gives "missing from lock; editable", as state_word_shown holds back the state
// word.
std::string list_row_flags(const ListRow& row) {
    std::vector<std::string_view> words;
    if (row.missing_from_folder) words.emplace_back("missing from folder");
    if (row.missing_from_lock) words.emplace_back("missing from lock");
    if (row.missing_from_manifest) words.emplace_back("missing from manifest");
    if (state_word_shown(row)) words.push_back(reconciliation_name(row.reconciliation));
    if (row.mutable_content) words.emplace_back("editable");
    if (row.override_active) words.emplace_back("override");
    if (row.extraneous) words.emplace_back("extraneous");
    if (words.empty()) return "-";
    std::string text;
    // The text is still empty only at the first word, so the separator lands between words and not
    // in front.
    for (const std::string_view word : words) text += (text.empty() ? "" : "; ") + std::string(word);
    return text;
}

std::string_view list_bool_cell(bool value) { return value ? "Y" : "-"; }

// A skill "pdf" without version or source type but with a source path gives "  - pdf (vunknown)
// [unknown]"; with neither type nor path the bracket is dropped.
std::string grid_row_line(const ListRow& row, bool details) {
    std::string line =
        "  - " + output::cell_text(row.name) + " (v" + output::cell_text(row.version.value_or("unknown")) + ")";
    if (row.source_type || row.source_path) line += " [" + row.source_type.value_or("unknown") + "]";
    if (details) {
        line += " [" + std::string(reconciliation_name(row.reconciliation)) + "; manifest=" +
                std::string(bool_word(row.in_manifest)) + "; lock=" + std::string(bool_word(row.in_lock)) +
                "; installed=" + std::string(bool_word(row.installed)) + "; source=" + row.source_path.value_or("-") +
                "]";
    }
    return line + "\n";
}

// Widths count bytes but the padding counts characters, so a cell with non-ASCII text gets more
// blanks than its visible width needs: the layout users of this table know.
void append_table_line(std::string& text, const std::vector<std::size_t>& widths, const std::vector<std::string_view>& cells) {
    // `widths` needs at least as many entries as `cells`, since it is indexed without a check.
    for (std::size_t column = 0; column < cells.size(); ++column) {
        if (column > 0) text += "  ";
        const std::size_t characters = foundation::text::count_characters(cells[column]);
        text += cells[column];
        // The comparison keeps the unsigned subtraction from wrapping when a cell has more
        // characters than the width. In a column 5 bytes wide, "café" has 5 bytes but 4 characters
        // and gets one blank.
        text.append(widths[column] > characters ? widths[column] - characters : 0, ' ');
    }
}

// JSON leaves the switch and is rendered by the last return, which also gives the function a
// result on every path. It is the one form that ignores `details`.
std::string render_skill_list(const std::vector<ListRow>& rows, output::OutputFormat format, bool details) {
    switch (format) {
        case output::OutputFormat::Table:
            return render_table(rows, details);
        case output::OutputFormat::Grid:
            return render_grid(rows, details);
        case output::OutputFormat::Xml:
            return render_xml(rows, details);
        case output::OutputFormat::Json:
            break;
    }
    return render_json(rows);
}

}  // namespace plumewise::cli::skill
