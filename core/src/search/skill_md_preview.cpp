/*
 * Cuts a skill's Markdown text down to a preview: everything through its second "---" line, if it
 * has two, and a fixed number of lines after that.
 */
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "plumewise/core/search/context_resolver.hpp"
#include "plumewise/foundation/text/lines.hpp"
#include "plumewise/foundation/text/utf8.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::core::search {

namespace {

constexpr std::size_t kPreviewBodyLines = 20;


bool is_delimiter(std::string_view line) { return foundation::text::trim_unicode_white_space(line) == "---"; }

// The number of lines from the top through the second delimiter line; 0 without two.
std::size_t head_length(const std::vector<std::string_view>& lines) {
    bool opened = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!is_delimiter(lines[i])) continue;
        if (opened) return i + 1;
        opened = true;
    }
    return 0;
}

}  // namespace

std::string skill_md_preview(std::string_view text) {
    const std::vector<std::string_view> lines = foundation::text::split_lines(text);
    const std::size_t end = std::min(lines.size(), head_length(lines) + kPreviewBodyLines);
    return foundation::text::join(std::span(lines).first(end), "\n");
}

}  // namespace plumewise::core::search
