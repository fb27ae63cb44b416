#include "plumewise/cli/output/outside_text.hpp"

#include <fmt/format.h>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::output {

namespace {

// Tab and line feed are left alone as ordinary layout.
bool is_c0_or_del(unsigned char byte) { return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f; }

// C1 controls are U+0080 to U+009F: the bytes C2 80 to C2 9F in UTF-8.
bool starts_c1(std::string_view text, std::size_t at) {
    return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xc2 &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 && static_cast<unsigned char>(text[at + 1]) <= 0x9f;
}

// Where the next control character of `text` from `from` on starts, or npos.
std::size_t next_control(std::string_view text, std::size_t from) {
    for (std::size_t at = from; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte != 0x7f && byte != 0xc2) continue;  // the common case, looked at once
        if (is_c0_or_del(byte) || starts_c1(text, at)) return at;
    }
    return std::string_view::npos;
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The runs between controls are copied whole: most texts hold none.
    std::size_t run = 0;
    for (std::size_t at = next_control(text, 0); at != std::string_view::npos; at = next_control(text, run)) {
        const auto byte = static_cast<unsigned char>(text[at]);
        out += text.substr(run, at - run);
        out += fmt::format("\\u{:04x}", is_c0_or_del(byte) ? byte : static_cast<unsigned char>(text[++at]));
        run = at + 1;
    }
    out += text.substr(run);
    return out;
}

// The result points into text or into changed, so both must outlive it.
std::string_view cell_view(std::string_view text, std::string& changed) {
    const std::string_view trimmed = foundation::text::trim_unicode_white_space(text);
    // Only the end is trimmed: for "  ab  " the offset 2 plus length 2 keeps the first 4 bytes,
    // indentation included.
    text = text.substr(0, trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
    const bool one_line = text.find('\n') == std::string_view::npos;
    if (one_line && next_control(text, 0) == std::string_view::npos) return text;
    if (one_line) return changed = escape_controls(text);
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // CR LF becomes one space; a lone CR stays and is escaped below.
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
        joined += text[at] == '\n' ? ' ' : text[at];
    }
    return changed = escape_controls(joined);
}

std::string cell_text(std::string_view text) {
    std::string changed;
    const std::string_view cell = cell_view(text, changed);
    // changed is filled only when the text held a line feed or a control character, and is then
    // never empty.
    return changed.empty() ? std::string(cell) : std::move(changed);
}

}  // namespace plumewise::cli::output
