#pragma once

// Diagnostic ("debug") renderings that reach users or are stored in other records:
// `Name { field: value, ... }`, texts quoted with the usual escapes, `None` / `Some(value)`.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace plumewise::foundation::text {

/// `text` in double quotes with `\"`, `\\`, `\n`, `\r`, `\t`, `\0` and `\u{..}` for other control
/// characters.
std::string debug_quoted(std::string_view text);

/// `text` with its control characters escaped as `debug_quoted` escapes them and nothing else
/// changed: for a message that already quotes its outside parts, or holds some raw.
std::string controls_escaped(std::string_view text);

/// `None`, or `Some("text")`.
std::string debug_optional(const std::optional<std::string>& text);

/// A duration in the largest of s, ms, µs and ns that keeps the integer part non-zero, with the
/// fraction's trailing zeros dropped: 30s, 1.5s, 250ms, 0ns. Negative durations render as 0ns.
std::string debug_duration(std::chrono::nanoseconds duration);

}  // namespace plumewise::foundation::text
