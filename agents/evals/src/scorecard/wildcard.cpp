/*
 * Tests a name against a list of patterns, where a star in a pattern can absorb a run of
 * characters, also an empty one. Names and patterns are first decoded to code points, so a
 * character of several bytes counts as one.
 */
#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/evals/scorecard/metric_evaluation.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::scorecard {

namespace {

// Ill-formed bytes become lone surrogates, which no well-formed text decodes to, so they compare
// only with the same byte.
std::u32string characters(std::string_view text) {
    std::u32string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const std::optional<char32_t> c = foundation::text::next_code_point(text, pos)) {
            out.push_back(*c);
        } else {
            // Takes one byte at a time: 0xFF becomes 0xDCFF.
            out.push_back(0xDC00 + static_cast<unsigned char>(text[pos++]));
        }
    }
    return out;
}

bool wildcard_match(std::u32string_view pattern, std::u32string_view name) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::optional<std::size_t> star;
    std::size_t mark = 0;
    while (t < name.size()) {
        if (p < pattern.size() && pattern[p] == name[t]) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            mark = t;
        } else if (star) {
            // Falls back to the latest star and lets it absorb one more character. For "a*bc" and
            // "abbc", the star first takes nothing, "c" then fails against the second "b", and the
            // retry with one "b" absorbed succeeds.
            p = *star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

}  // namespace

bool wildcard_match_any(std::span<const std::string> patterns, std::string_view name) {
    // No patterns means no restriction, so every name matches.
    if (patterns.empty()) return true;
    const std::u32string text = characters(name);
    for (const std::string& pattern : patterns) {
        if (wildcard_match(characters(pattern), text)) return true;
    }
    return false;
}

}  // namespace plumewise::agents::evals::scorecard
