/*
 * Turns the text of a format option and a JSON flag into one output format. The text is parsed
 * first; the resolvers then settle the conflict between the two selectors and apply the table
 * default. The eval resolver builds on the general one and narrows its result.
 */
#include "plumewise/cli/output/format_selection.hpp"

#include "plumewise/cli/json_boundary/cli_error.hpp"

namespace plumewise::cli::output {

std::optional<OutputFormat> parse_output_format(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    for (const OutputFormat format : {OutputFormat::Table, OutputFormat::Json, OutputFormat::Grid, OutputFormat::Xml}) {
        // The comparison is exact, so "JSON" gives nullopt, the same result as no text at all;
        // telling the two apart is left to the caller.
        if (*text == output_format_name(format)) return format;
    }
    return std::nullopt;
}

OutputFormat resolve_output_format(std::optional<OutputFormat> format, bool json_flag) {
    if (!format) return json_flag ? OutputFormat::Json : OutputFormat::Table;
    // Any explicit format conflicts with the flag, even json itself.
    if (json_flag) throw json_boundary::CliError::config("--json and --format cannot be used together; use one output selector");
    return *format;
}

OutputFormat resolve_eval_output_format(std::optional<OutputFormat> format, bool json_flag) {
    const OutputFormat resolved = resolve_output_format(format, json_flag);
    if (resolved == OutputFormat::Grid || resolved == OutputFormat::Xml) {
        throw json_boundary::CliError::config(
            "Eval commands support only --format table or json (grid/xml are not implemented for eval output). "
            "Use --format json for machine-readable output.");
    }
    return resolved;
}

}  // namespace plumewise::cli::output
