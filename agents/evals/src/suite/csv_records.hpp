#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plumewise::agents::evals::suite {

/// One record of the suite file: its fields as written, white space kept.
using CsvRecord = std::vector<std::string>;

/// The records of `text` that are not blank (a record is blank when every field is empty after
/// trimming), in order. A quote toggles quoting wherever it stands, a doubled quote inside quotes
/// is one quote, and a carriage return is dropped only before a line feed. Throws CasesCsvError
/// Invalid when the text ends inside quotes.
std::vector<CsvRecord> split_csv_records(std::string_view text);

/// `cell` without Unicode white space at either end.
std::string trimmed(std::string_view cell);

}  // namespace plumewise::agents::evals::suite
