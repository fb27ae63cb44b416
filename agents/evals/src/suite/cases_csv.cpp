/*
 * Reads a suite's cases from a CSV file. parse_cases_csv loads and splits the text, lets
 * read_header find the columns by name, and turns each later record into an EvalCase through
 * read_case, which checks the id and the workspace folder. The set of ids already seen is shared
 * by all rows, so duplicates are found across the file. The first bad row throws a CasesCsvError
 * and no cases are returned.
 */
#include "plumewise/agents/evals/suite/cases_csv.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>

#include "plumewise/agents/evals/suite/case_id.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"
#include "suite/csv_records.hpp"

namespace plumewise::agents::evals::suite {

namespace fs = std::filesystem;

// The display text goes to the base class as the full message, while detail keeps just the path or
// reason without the code in front.
CasesCsvError::CasesCsvError(Kind kind, std::string detail, const std::string& display)
    : errors::EvalFailure(display), kind_(kind), detail_(std::move(detail)) {}

CasesCsvError CasesCsvError::not_found(const fs::path& path) {
    return {Kind::NotFound, path.string(), "EVAL_PROMPTS_NOT_FOUND: Prompts CSV file not found: " + path.string()};
}

CasesCsvError CasesCsvError::io(std::string system_error) {
    // Built before the return, because system_error is moved from there.
    const std::string display = "EVAL_INVALID_CSV: IO error: " + system_error;
    return {Kind::Io, std::move(system_error), display};
}

CasesCsvError CasesCsvError::invalid(std::string message) {
    const std::string display = "EVAL_INVALID_CSV: " + message;
    return {Kind::Invalid, std::move(message), display};
}

namespace {

// Must list every name that read_header looks up; one left out would also be collected as a
// further column and end up in extra_columns.
constexpr std::string_view kNamedColumns[] = {"id", "prompt", "should_trigger", "tags", "workspace_subdir"};

struct Column {
    std::string name;
    std::size_t position;
};

// Where the header's columns stand; of a named column given twice the leftmost counts.
struct Header {
    std::size_t id = 0;
    std::size_t prompt = 0;
    std::size_t should_trigger = 0;
    std::optional<std::size_t> tags;
    std::optional<std::size_t> workspace_subdir;
    std::vector<Column> further;
};

// Header cells are trimmed but compared with case, so " id " is found and "ID" is not.
std::optional<std::size_t> find_column(const CsvRecord& header, std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (trimmed(header[i]) == name) return i;
    return std::nullopt;
}

std::size_t required_column(const CsvRecord& header, std::string_view name) {
    const auto position = find_column(header, name);
    if (!position) throw CasesCsvError::invalid("Missing required column: " + std::string(name));
    return *position;
}

Header read_header(const CsvRecord& header) {
    Header columns;
    columns.id = required_column(header, "id");
    columns.prompt = required_column(header, "prompt");
    columns.should_trigger = required_column(header, "should_trigger");
    columns.tags = find_column(header, "tags");
    columns.workspace_subdir = find_column(header, "workspace_subdir");
    for (std::size_t i = 0; i < header.size(); ++i) {
        std::string name = trimmed(header[i]);
        const bool named = std::find(std::begin(kNamedColumns), std::end(kNamedColumns), name) != std::end(kNamedColumns);
        // A column with an empty heading is dropped, since its cells would have no key to be
        // stored under.
        if (!name.empty() && !named) columns.further.push_back({std::move(name), i});
    }
    return columns;
}

// The trimmed cell at `position`, or none when the record does not reach it.
std::optional<std::string> cell(const CsvRecord& record, std::size_t position) {
    if (position >= record.size()) return std::nullopt;
    return trimmed(record[position]);
}

// Lets the optional columns be read like the others: a column the header lacks gives none, just
// like a record too short to reach it.
std::optional<std::string> cell(const CsvRecord& record, std::optional<std::size_t> position) {
    return position ? cell(record, *position) : std::nullopt;
}

// The agent runs in this folder with its permission prompts off, so it must stay in the workspace.
bool stays_inside(const std::string& subdir) {
    const fs::path path(subdir);
    // front() needs a subdir that is not empty, which read_case tests first. The backslash is
    // tested by hand because POSIX paths do not treat it as a root, and has_root_name covers forms
    // like "C:work" on Windows, which are not absolute.
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory() || subdir.front() == '\\') return false;
    std::size_t start = 0;
    while (start <= subdir.size()) {
        // Splits at both kinds of slash on every platform. "a/../b" is refused for its middle
        // part, while "a..b" is a single part that is not ".." and passes. Without a further
        // slash, min() ends the part at the end of the text.
        const std::size_t end = std::min(subdir.find_first_of("/\\", start), subdir.size());
        if (subdir.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

std::vector<std::string> read_tags(std::string cell) {
    const std::size_t first = cell.find_first_not_of('"');
    // Strips quotes from the two ends only, so a cell of "a, b" with its quotes gives the tags a
    // and b. A cell made of nothing but quotes has no first character to keep and becomes empty.
    cell = first == std::string::npos ? std::string() : cell.substr(first, cell.find_last_not_of('"') - first + 1);
    std::vector<std::string> tags;
    std::size_t start = 0;
    while (start <= cell.size()) {
        const std::size_t end = std::min(cell.find(',', start), cell.size());
        std::string tag = trimmed(std::string_view(cell).substr(start, end - start));
        // Empty parts are skipped, so "a,,b," gives just a and b.
        if (!tag.empty()) tags.push_back(std::move(tag));
        start = end + 1;
    }
    return tags;
}

EvalCase read_case(const CsvRecord& record, const Header& columns, std::size_t line, std::set<std::string>& seen) {
    const std::string at_line = " at line " + std::to_string(line);
    EvalCase result;
    // A record too short for the id and a blank id cell end the same way, with the missing id
    // error below.
    result.id = cell(record, columns.id).value_or("");
    if (result.id.empty()) throw CasesCsvError::invalid("Missing id" + at_line);
    // The id has to work as a folder name, so separators, "." and ".." are refused here and the
    // run folder's own names right after.
    if (!is_plain_folder_name(result.id)) {
        throw CasesCsvError::invalid("Case id '" + result.id + "'" + at_line + " is not a plain folder name");
    }
    if (names_run_folder_file(result.id)) {
        throw CasesCsvError::invalid("Case id '" + result.id + "'" + at_line + " names a file of the run folder");
    }
    // insert both tests and records the id; its second value is false when the id was there
    // already.
    if (!seen.insert(result.id).second) throw CasesCsvError::invalid("Duplicate case id '" + result.id + "'" + at_line);
    const auto prompt = cell(record, columns.prompt);
    // Only a record that stops before the prompt column is refused. A blank cell is accepted as an
    // empty prompt.
    if (!prompt) throw CasesCsvError::invalid("Missing prompt" + at_line);
    result.prompt = *prompt;
    // No character outside ASCII lower-cases to one of "true", so the full mapping changes nothing here.
    const std::string trigger = foundation::text::to_lower_unicode(cell(record, columns.should_trigger).value_or(""));
    // "TRUE" and "1" give true. Any other text, such as "yes", and a missing cell give false
    // without an error.
    result.should_trigger = trigger == "true" || trigger == "1";
    if (const auto tags = cell(record, columns.tags)) result.tags = read_tags(*tags);
    // A blank cell is treated like a missing one and leaves workspace_subdir unset.
    if (const auto subdir = cell(record, columns.workspace_subdir); subdir && !subdir->empty()) {
        if (!stays_inside(*subdir)) {
            throw CasesCsvError::invalid("workspace_subdir '" + *subdir + "'" + at_line +
                                         " must be a relative path inside the workspace");
        }
        result.workspace_subdir = fs::path(*subdir);
    }
    // A short record adds no entry for the columns it does not reach, while a blank cell adds an
    // empty one. If two further columns share a name, the one further right overwrites the other.
    for (const Column& column : columns.further)
        if (auto value = cell(record, column.position)) result.extra_columns[column.name] = std::move(*value);
    return result;
}

std::string read_suite_text(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // Any failure to examine the path counts as not found, including a folder that may not be
    // entered. Errors while reading the file itself are reported as IO errors below.
    if (error || status.type() == fs::file_type::not_found) throw CasesCsvError::not_found(path);
    std::string text;
    try {
        text = foundation::files::read_file(path);
    } catch (const fs::filesystem_error& failure) {
        throw CasesCsvError::io(failure.code().message());
    }
    if (!foundation::text::is_valid_utf8(text)) throw CasesCsvError::io("stream did not contain valid UTF-8");
    return text;
}

}  // namespace

std::vector<EvalCase> parse_cases_csv(const fs::path& path) {
    const std::vector<CsvRecord> records = split_csv_records(read_suite_text(path));
    if (records.empty()) throw CasesCsvError::invalid("CSV is empty");
    const Header columns = read_header(records.front());
    std::vector<EvalCase> cases;
    std::set<std::string> seen;
    for (std::size_t i = 1; i < records.size(); ++i) cases.push_back(read_case(records[i], columns, i + 1, seen));
    return cases;
}

}  // namespace plumewise::agents::evals::suite
