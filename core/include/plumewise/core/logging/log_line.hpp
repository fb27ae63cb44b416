#pragma once

#include <string>
#include <string_view>

#include "plumewise/core/logging/log_filter.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::logging {

/// "ERROR", " WARN", " INFO", "DEBUG" or "TRACE": five columns wide.
std::string_view level_label(Level level);

/// One event as one line: the UTC time in RFC 3339 with microseconds, the level, the target and
/// the message, ending in a line break: `2024-05-01T12:00:00.123456Z  WARN plumewise_core::x: text`.
/// With `colour` the time and target are dimmed and the level coloured with ANSI sequences.
std::string format_log_line(time::UtcTime time, Level level, std::string_view target, std::string_view message, bool colour);

}  // namespace plumewise::core::logging
