#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plumewise::cli::output {

/// The output selector of the listing and search commands.
enum class OutputFormat { Table, Json, Grid, Xml };

/// The name of a format as users type it: "table", "json", "grid" or "xml".
std::string_view output_format_name(OutputFormat format);

/// The format named by `text` in any letter case; none for any other text.
std::optional<OutputFormat> output_format_from_str(std::string_view text);

/// `text` with &, <, >, " and ' replaced by their XML entities, and its control characters
/// escaped (escape_controls).
std::string xml_escape(std::string_view text);

}  // namespace plumewise::cli::output
