#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::core::time {

/// A moment in UTC, to the nanosecond.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

inline UtcTime utc_now() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

/// RFC 3339 in UTC ending in `Z`, with a fraction of a second only when there is one, in 3, 6 or
/// 9 digits: 2024-05-01T12:00:00Z, 2024-05-01T12:00:00.250Z, 2024-05-01T12:00:00.000000001Z.
std::string format_rfc3339(UtcTime time);

/// format_rfc3339 with the offset written "+00:00" in place of `Z`: 2024-05-01T12:00:00+00:00.
std::string format_rfc3339_utc_offset(UtcTime time);

/// The same moment as messages show it: 2024-05-01 12:00:00 UTC, 2024-05-01 12:00:00.250 UTC.
std::string format_utc_display(UtcTime time);

/// A text that is not an RFC 3339 date and time with an offset; `what()` is the reason.
class TimestampParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Reads "2025-01-01T10:00:00.5+02:00" (the letter Z or a signed hours-and-minutes offset; T and Z
/// also in lower case) as the UTC instant it names. Digits of the fraction beyond nanoseconds are
/// dropped. Throws TimestampParseError.
UtcTime parse_rfc3339(std::string_view text);

}  // namespace plumewise::core::time
