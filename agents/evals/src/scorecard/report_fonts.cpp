/*
 * Looks up the embedded font and licence files by name and turns them into text a page can hold:
 * base64 for the fonts, CR LF line ends for the notice.
 */
#include "scorecard/report_fonts.hpp"

#include <stdexcept>

#include "plumewise/foundation/text/base64.hpp"

namespace plumewise::agents::evals::scorecard {

namespace {

// The match is on the exact file name, and a missing file throws instead of giving a page without
// its font.
std::string_view embedded(std::string_view name) {
    for (const EmbeddedFile& file : embedded_font_files()) {
        if (file.name == name) return file.bytes;
    }
    throw std::logic_error("the build embedded no " + std::string(name));
}

// Adds a CR only where none precedes the line feed, so existing CR LF pairs are not doubled: "a\n"
// becomes "a\r\n", and "a\r\n" stays as it is.
std::string with_crlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

const ReportFonts& report_fonts() {
    // The static is built on the first call, and the language makes that step thread-safe. If a
    // lookup throws, nothing is kept and the next call tries again.
    static const ReportFonts fonts{
        .sans_regular = foundation::text::encode_base64(embedded("ibm-plex-sans-latin-400-normal.woff2")),
        .sans_semibold = foundation::text::encode_base64(embedded("ibm-plex-sans-latin-600-normal.woff2")),
        .mono_regular = foundation::text::encode_base64(embedded("ibm-plex-mono-latin-400-normal.woff2")),
        .notice = with_crlf(embedded("LICENSE")),
    };
    return fonts;
}

}  // namespace plumewise::agents::evals::scorecard
