/*
 * Converts output formats to and from their names and escapes text for XML. One table of names
 * serves both directions, so the two cannot drift apart.
 */
#include "plumewise/core/output/output_format.hpp"

#include <array>

namespace plumewise::core::output {

namespace {

// The position in this table is the enum value, so the order must match the enumerators of
// OutputFormat. The error text in output_format_from_str lists the names separately and has to be
// kept in step.
constexpr std::array<std::string_view, 4> kFormatNames = {"table", "json", "grid", "xml"};

// Lower-casing ASCII letters is enough here: the only non-ASCII character whose lower case is an
// ASCII letter is the Kelvin sign (k), which no format name contains.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    // Equal lengths are needed before lower[i] can be indexed, and they also rule out prefixes
    // such as "js".
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view output_format_name(OutputFormat format) { return kFormatNames[static_cast<std::size_t>(format)]; }

OutputFormat output_format_from_str(std::string_view text) {
    for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
        if (equals_ignoring_case(text, kFormatNames[i])) return static_cast<OutputFormat>(i);
    }
    throw OutputFormatError("Invalid format '" + std::string(text) + "'. Supported formats: table, json, grid, xml");
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each input character is replaced once and the output is not scanned again, so "<" becomes
    // "&lt;" and its ampersand is not escaped a second time.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace plumewise::core::output
