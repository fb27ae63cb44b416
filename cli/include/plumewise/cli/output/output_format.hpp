#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::cli {

/// The output selector of the listing and search commands.
enum class OutputFormat { Table, Json, Grid, Xml };

/// The name of a format as users type it: "table", "json", "grid" or "xml".
std::string_view output_format_name(OutputFormat format);

/// A format name that is none of the supported ones.
class OutputFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// The format named by `text` in any letter case; throws OutputFormatError "Invalid format
/// '{text}'. Supported formats: table, json, grid, xml" otherwise.
OutputFormat output_format_from_str(std::string_view text);

/// `text` with &, <, >, " and ' replaced by their XML entities.
std::string xml_escape(std::string_view text);

}  // namespace plumewise::cli
