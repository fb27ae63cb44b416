#include "plumewise/foundation/text/debug_text.hpp"

#include <fmt/format.h>

namespace plumewise::foundation::text {

namespace {

// A control character as the debug renderings write it; nothing for any other byte.
std::optional<std::string> escaped_control(char c) {
    switch (c) {
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        case '\0': return "\\0";
        default: break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return fmt::format("\\u{{{:x}}}", byte);
    return std::nullopt;
}

// `text` with its control characters escaped, and with `quoted` its quotes and backslashes too.
std::string escaped(std::string_view text, bool quoted) {
    std::string out;
    for (char c : text) {
        if (quoted && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else if (std::optional<std::string> control = escaped_control(c)) {
            out += *control;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string debug_quoted(std::string_view text) { return '"' + escaped(text, true) + '"'; }

std::string controls_escaped(std::string_view text) { return escaped(text, false); }

std::string debug_optional(const std::optional<std::string>& text) {
    return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

namespace {

// `whole` followed by `fraction` (out of 10^digits) without trailing zeros, then the unit.
std::string with_fraction(std::int64_t whole, std::int64_t fraction, int digits, std::string_view unit) {
    std::string text = std::to_string(whole);
    if (fraction != 0) {
        std::string decimals = fmt::format("{:0{}}", fraction, digits);
        decimals.erase(decimals.find_last_not_of('0') + 1);
        text += '.' + decimals;
    }
    text += unit;
    return text;
}

}  // namespace

std::string debug_duration(std::chrono::nanoseconds duration) {
    std::int64_t ns = duration.count() < 0 ? 0 : duration.count();
    if (ns >= 1'000'000'000) return with_fraction(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
    if (ns >= 1'000'000) return with_fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
    if (ns >= 1'000) return with_fraction(ns / 1'000, ns % 1'000, 3, "µs");
    return with_fraction(ns, 0, 0, "ns");
}

}  // namespace plumewise::foundation::text
