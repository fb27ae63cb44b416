#pragma once

#include <stdexcept>
#include <string_view>

#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::lock {

/// A text that is not an RFC 3339 date and time with an offset; `what()` is the reason.
class TimestampParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Reads "2025-01-01T10:00:00.5+02:00" (the letter Z or a signed hours-and-minutes offset; T and Z
/// also in lower case) as the UTC instant it names. Digits of the fraction
/// beyond nanoseconds are dropped. Throws TimestampParseError.
UtcTime parse_rfc3339(std::string_view text);

}  // namespace plumewise::core::lock
