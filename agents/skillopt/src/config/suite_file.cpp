/*
 * Loads a suite CSV into evaluation cases and counts those for training and selection.
 * load_suite_csv reads the whole text, splits it into lines, locates the columns by the header and
 * passes each further line to read_case, which yields a case or nothing. Each case ends up with
 * its split name among its tags, and the final counts are taken from those tags. Problems in the
 * content are thrown as suite errors through refuse_suite, so one bad row stops the load.
 */
#include "plumewise/agents/skillopt/config/suite_file.hpp"

#include <algorithm>
#include <utility>

#include "plumewise/agents/evals/suite/case_id.hpp"
#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/agents/skillopt/config/suite_splits.hpp"
#include "plumewise/agents/skillopt/config/input_files.hpp"
#include "plumewise/foundation/text/lines.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::skillopt::config {

namespace {

namespace fs = std::filesystem;
namespace text = foundation::text;
using evals::suite::EvalCase;

constexpr std::string_view kSplitPrefix = "split:";

// Positions within the header row. The first three are required; an empty optional means the suite
// has no such column.
struct Columns {
    std::size_t id;
    std::size_t prompt;
    std::size_t should_trigger;
    std::optional<std::size_t> tags;
    std::optional<std::size_t> workspace_subdir;
    std::optional<std::size_t> split;
};

[[noreturn]] void refuse_suite(const std::string& problem) {
    throw SkilloptError::suite_unparsable(problem);
}

// Rewraps a read failure, invalid UTF-8 included, as a suite error, so the message says which
// input was at fault.
std::string read_suite_text(const fs::path& path) {
    try {
        return read_text_file(path);
    } catch (const SkilloptError& error) {
        refuse_suite(std::string("cannot read suite CSV: ") + error.what());
    }
}

std::size_t required_column(std::span<const std::string> header, std::string_view name) {
    const std::optional<std::size_t> column = find_column(header, name);
    if (!column) refuse_suite("missing '" + std::string(name) + "' column");
    return *column;
}

Columns find_columns(std::span<const std::string> header) {
    Columns columns{.id = required_column(header, "id"),
                    .prompt = required_column(header, "prompt"),
                    .should_trigger = required_column(header, "should_trigger")};
    columns.tags = find_column(header, "tags");
    columns.workspace_subdir = find_column(header, "workspace_subdir");
    columns.split = find_column(header, "split");
    return columns;
}

// Gives an empty string for an absent column and for a row shorter than the header, so callers
// treat both like a blank cell.
std::string cell(const std::vector<std::string>& fields, std::optional<std::size_t> column) {
    if (!column || *column >= fields.size()) return {};
    return std::string(text::trim_unicode_white_space(fields[*column]));
}

// Splits at runs of Unicode white space and drops empty pieces: "a  b " gives "a" and "b".
std::vector<std::string> words(std::string_view cell_text) {
    std::vector<std::string> found;
    std::string word;
    std::size_t at = 0;
    while (at < cell_text.size()) {
        const std::size_t start = at;
        // next_code_point moves at forward, which is what makes the loop progress; start keeps the
        // old position so the bytes of the character can be copied unchanged.
        const std::optional<char32_t> c = text::next_code_point(cell_text, at);
        if (c && text::is_unicode_white_space(*c)) {
            if (!word.empty()) found.push_back(std::exchange(word, {}));
        } else {
            word.append(cell_text.substr(start, at - start));
        }
    }
    if (!word.empty()) found.push_back(std::move(word));
    return found;
}

// The split's own name when the row names it, else the first "split:" tag's rest, else "train".
std::string split_name(const std::vector<std::string>& fields, const Columns& columns,
                       const std::vector<std::string>& tags) {
    // Once the header has a split column, "split:" tags are not consulted: a blank cell means
    // "train" even beside a tag "split:selection".
    if (columns.split) {
        std::string split = cell(fields, columns.split);
        return split.empty() ? "train" : split;
    }
    const auto is_split = [](const std::string& tag) { return tag.starts_with(kSplitPrefix); };
    const auto tagged = std::ranges::find_if(tags, is_split);
    return tagged == tags.end() ? "train" : tagged->substr(kSplitPrefix.size());
}

// Returns nullopt for a blank line or a row without an id, and the caller skips both silently. The
// number is used for messages alone.
std::optional<EvalCase> read_case(std::string_view line, std::size_t number, const Columns& columns) {
    if (text::trim_unicode_white_space(line).empty()) return std::nullopt;
    const std::vector<std::string> fields = split_csv_line(text::trim_unicode_white_space(line));
    EvalCase eval_case;
    eval_case.id = cell(fields, columns.id);
    if (eval_case.id.empty()) return std::nullopt;
    // The same suite runs under `eval run`, whose agent folder names its case folders by id.
    if (evals::suite::names_run_folder_file(eval_case.id)) {
        refuse_suite("Case id '" + eval_case.id + "' at line " + std::to_string(number) + " names a file of the run folder");
    }
    eval_case.prompt = cell(fields, columns.prompt);
    const std::string trigger = text::to_lower_unicode(cell(fields, columns.should_trigger));
    // Blank and "false" in any letter case mean no trigger; any other text counts as true, "0"
    // included.
    eval_case.should_trigger = !trigger.empty() && trigger != "false";
    std::vector<std::string> tags = words(cell(fields, columns.tags));
    const std::string split = split_name(fields, columns, tags);
    // The "split:" tags give way to the plain name, added unless already present. Without a split
    // column, "smoke split:selection" becomes "smoke" and "selection".
    std::erase_if(tags, [](const std::string& tag) { return tag.starts_with(kSplitPrefix); });
    if (std::ranges::find(tags, split) == tags.end()) tags.push_back(split);
    eval_case.tags = std::move(tags);
    if (std::string folder = cell(fields, columns.workspace_subdir); !folder.empty()) {
        eval_case.workspace_subdir = fs::path(folder);
    }
    return eval_case;
}

}  // namespace

// Splits one line at commas outside quotes and removes the quotes. The line a,"b, ""c""",d gives
// three fields: a, then b, "c", then d. Spaces are kept, and an empty line gives one empty field.
std::vector<std::string> split_csv_line(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (c == ',' && !quoted) {
            fields.push_back(std::exchange(field, {}));
        } else if (c == '"' && !quoted) {
            quoted = true;
        } else if (c == '"' && at + 1 < line.size() && line[at + 1] == '"') {
            field += '"';
            ++at;
        } else if (c == '"') {
            quoted = false;
        } else {
            field += c;
        }
    }
    // The last field has no comma after it, so it is added here.
    fields.push_back(std::move(field));
    return fields;
}

// Header cells are trimmed before an exact, case-sensitive comparison, and the first match wins
// when a name is repeated.
std::optional<std::size_t> find_column(std::span<const std::string> header, std::string_view name) {
    for (std::size_t column = 0; column < header.size(); ++column) {
        if (text::trim_unicode_white_space(header[column]) == name) return column;
    }
    return std::nullopt;
}

LoadedSuite load_suite_csv(const fs::path& path) {
    if (!entry_exists(path)) throw SkilloptError::suite_not_found(path);
    const std::string content = read_suite_text(path);
    // Lines are cut before quotes are looked at, so a quoted field cannot continue on the next
    // line.
    const std::vector<std::string_view> lines = text::split_lines(content);
    if (lines.empty()) refuse_suite("CSV is empty");
    const Columns columns = find_columns(split_csv_line(lines.front()));
    LoadedSuite suite;
    for (std::size_t line = 1; line < lines.size(); ++line) {
        std::optional<EvalCase> eval_case = read_case(lines[line], line + 1, columns);
        if (eval_case) suite.cases.push_back(std::move(*eval_case));
    }
    // Counted by the rule the trainer splits the cases by, so the two never disagree.
    const SuiteSplits splits = split_cases_by_tag(suite.cases);
    suite.train_count = static_cast<std::uint32_t>(splits.train.size());
    suite.selection_count = static_cast<std::uint32_t>(splits.selection.size());
    return suite;
}

}  // namespace plumewise::agents::skillopt::config
