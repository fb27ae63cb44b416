/*
 * Cuts CSV text into records of unescaped fields in one pass over the bytes. split() grows the
 * current field byte by byte, while end_field() and end_record() hand finished fields to the
 * record and finished records to the result. The quoting state decides whether a comma or line
 * break is data or a separator, and it carries across lines, so a quoted field may span several.
 */
#include "suite/csv_records.hpp"

#include <algorithm>

#include "plumewise/agents/evals/suite/cases_csv.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::suite {

namespace {

// The text is valid UTF-8, so working on bytes is safe: quote, comma, CR and LF never occur
// inside a multi-byte sequence.
class Splitter {
public:
    std::vector<CsvRecord> split(std::string_view text) {
        for (std::size_t at = 0; at < text.size(); ++at) {
            const char c = text[at];
            const auto next_is = [&](char wanted) { return at + 1 < text.size() && text[at + 1] == wanted; };
            if (c == '"' && !in_quotes_) {
                in_quotes_ = true;
            } else if (c == '"') {
                // For "a""b" the quote after a has a partner, so one quote is appended and the
                // index skips the pair; the quote after b has none and ends the quoting.
                if (next_is('"')) {
                    field_ += '"';
                    ++at;
                } else {
                    in_quotes_ = false;
                }
            } else if (in_quotes_) {
                field_ += c;
            } else if (c == ',') {
                end_field();
            } else if (c == '\r' && next_is('\n')) {
                // Dropped: CRLF ends a line like LF.
            } else if (c == '\n') {
                end_record();
            } else {
                field_ += c;
            }
        }
        if (in_quotes_) throw CasesCsvError::invalid("Unbalanced quote: a quoted field is never closed");
        // Ends a last line that has no line feed. After a final line feed, or for empty text, this
        // makes a record with one empty field, which is dropped as blank.
        end_record();
        return std::move(records_);
    }

private:
    void end_field() {
        record_.push_back(std::move(field_));
        // A moved-from string holds an unspecified value, so it is emptied before the next field
        // starts.
        field_.clear();
    }

    void end_record() {
        end_field();
        const bool blank = std::all_of(record_.begin(), record_.end(),
                                       [](const std::string& field) { return trimmed(field).empty(); });
        if (!blank) records_.push_back(std::move(record_));
        record_.clear();
    }

    bool in_quotes_ = false;
    std::string field_;
    CsvRecord record_;
    std::vector<CsvRecord> records_;
};

}  // namespace

std::vector<CsvRecord> split_csv_records(std::string_view text) { return Splitter().split(text); }

std::string trimmed(std::string_view cell) { return std::string(foundation::text::trim_unicode_white_space(cell)); }

}  // namespace plumewise::agents::evals::suite
