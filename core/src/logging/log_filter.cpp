/*
 * Parses a comma-separated log filter and decides which events pass it. LogFilter::parse cuts the
 * text into pieces, parse_directive turns each non-blank piece into a target and a level, and one
 * unusable piece rejects the whole text. When an event is tested, the directive with the longest
 * target that the event's target starts with decides alone. The numeric values of Level and
 * LevelFilter are compared directly, so the two enums have to stay aligned, with Off below the
 * lowest Level.
 */
#include "plumewise/core/logging/log_filter.hpp"
#include "plumewise/foundation/text/utf8.hpp"

#include <algorithm>
#include <array>


namespace plumewise::core::logging {

namespace {

// Not foundation::text::trim_ascii_white_space: only spaces and tabs, as a filter is written on one line.
std::string_view trim_blanks(std::string_view text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// The position in `words` is cast to LevelFilter, so the array must keep the enum's order. Both
// "warn" and "2" give position 2.
std::optional<LevelFilter> parse_level(std::string_view text) {
    static constexpr std::array<std::string_view, 6> words = {"off", "error", "warn", "info", "debug", "trace"};
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (foundation::text::equals_ascii_lower(text, words[i])) return static_cast<LevelFilter>(i);
        if (text.size() == 1 && text[0] == static_cast<char>('0' + i)) return static_cast<LevelFilter>(i);
    }
    return std::nullopt;
}

bool is_target(std::string_view text) {
    return !text.empty() && text.find_first_of(" \t=,[]{}\"") == std::string_view::npos;
}

std::optional<LogDirective> parse_directive(std::string_view text) {
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        // A level is tried before a target: "debug" becomes a level for the empty target, which
        // matches everything, while "plumewise" becomes a target at Trace.
        if (auto level = parse_level(text)) return LogDirective{"", *level};
        if (is_target(text)) return LogDirective{std::string(text), LevelFilter::Trace};
        return std::nullopt;
    }
    // The split is at the first equals sign. "a=b=c" therefore has the level text "b=c" and is
    // refused, as are "a=" and "=info".
    std::string_view target = trim_blanks(text.substr(0, equals));
    auto level = parse_level(trim_blanks(text.substr(equals + 1)));
    if (!is_target(target) || !level) return std::nullopt;
    return LogDirective{std::string(target), *level};
}

}  // namespace

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
    std::vector<LogDirective> directives;
    std::size_t start = 0;
    // The `<=` lets a trailing comma through: for "warn," the second pass starts at 5, the text's
    // size, where `substr` still gives an empty piece, which is skipped.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string_view piece =
            trim_blanks(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (!piece.empty()) {
            auto directive = parse_directive(piece);
            if (!directive) return std::nullopt;
            // A later directive for the same target replaces the earlier one.
            std::erase_if(directives, [&](const LogDirective& d) { return d.target == directive->target; });
            directives.push_back(std::move(*directive));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Text that is empty or holds nothing but blanks and commas is valid and means errors from all
    // targets.
    if (directives.empty()) directives.push_back({"", LevelFilter::Error});
    return LogFilter(std::move(directives));
}

LogFilter LogFilter::single(std::string target, LevelFilter level) {
    return LogFilter({LogDirective{std::move(target), level}});
}

// With "plumewise=warn,plumewise::core=debug", a debug event from "plumewise::core::lock" matches
// both targets and passes by the longer one. Matching is by characters, not by name segments, so
// "plume" also covers "plumewise". An event that no directive matches is dropped.
bool LogFilter::enabled(Level level, std::string_view target) const {
    const LogDirective* decisive = nullptr;
    for (const LogDirective& directive : directives_) {
        if (!target.starts_with(directive.target)) continue;
        if (!decisive || directive.target.size() > decisive->target.size()) decisive = &directive;
    }
    return decisive && static_cast<int>(level) <= static_cast<int>(decisive->level);
}

// An upper bound over the directives: an event above it cannot pass `enabled`, whatever its
// target.
LevelFilter LogFilter::max_level() const {
    LevelFilter most = LevelFilter::Off;
    for (const LogDirective& directive : directives_) most = std::max(most, directive.level);
    return most;
}

}  // namespace plumewise::core::logging
