#include "plumewise/cli/output/output_format.hpp"
#include "plumewise/cli/output/outside_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

#include <array>


namespace plumewise::cli::output {

namespace {

constexpr std::array<std::string_view, 4> kFormatNames = {"table", "json", "grid", "xml"};

}  // namespace

std::string_view output_format_name(OutputFormat format) { return kFormatNames[static_cast<std::size_t>(format)]; }

std::optional<OutputFormat> output_format_from_str(std::string_view text) {
    for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
        // Lower-casing ASCII letters is enough: the only other character whose lower case is an
        // ASCII letter is the Kelvin sign (k), which no format name contains.
        if (foundation::text::equals_ascii_lower(text, kFormatNames[i])) return static_cast<OutputFormat>(i);
    }
    return std::nullopt;
}

std::string xml_escape(std::string_view raw) {
    // XML cannot carry most control characters, and a terminal would act on them.
    const std::string text = escape_controls(raw);
    std::string out;
    out.reserve(text.size());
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

}  // namespace plumewise::cli::output
