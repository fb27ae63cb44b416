/*
 * Splits text into views of the caller's buffer, which must outlive them, dropping one '\r' from
 * each line's end: "a\r\n\nb\n" gives "a", "" and "b", with no empty line after the last newline.
 */
#include "plumewise/foundation/text/lines.hpp"

namespace plumewise::foundation::text {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace plumewise::foundation::text
