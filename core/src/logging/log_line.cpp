/*
 * Builds the text of one log line, ending in a newline, from time, level, target and message, with
 * or without terminal colours.
 */
#include "plumewise/core/logging/log_line.hpp"

#include <array>

#include <fmt/format.h>

#include <date/date.h>

namespace plumewise::core::logging {

namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

// Level counts from 1 (Error) to 5 (Trace), hence the subtraction; level_label relies on the same
// order.
std::string_view level_colour(Level level) {
    static constexpr std::array<std::string_view, 5> colours = {"\x1b[31m", "\x1b[33m", "\x1b[32m", "\x1b[34m",
                                                                "\x1b[35m"};
    return colours[static_cast<std::size_t>(level) - 1];
}

// Flooring to microseconds fixes the fraction at six digits, so a time ending in .123456789 prints
// as .123456Z.
std::string timestamp(time::UtcTime time) { return date::format("%FT%TZ", date::floor<std::chrono::microseconds>(time)); }

}  // namespace

std::string_view level_label(Level level) {
    // Labels are padded to five characters so that the targets line up.
    static constexpr std::array<std::string_view, 5> labels = {"ERROR", " WARN", " INFO", "DEBUG", "TRACE"};
    return labels[static_cast<std::size_t>(level) - 1];
}

std::string format_log_line(time::UtcTime time, Level level, std::string_view target, std::string_view message, bool colour) {
    if (!colour) return fmt::format("{} {} {}: {}\n", timestamp(time), level_label(level), target, message);
    // The reset follows each styled part, so the message itself prints in the terminal's normal
    // style.
    return fmt::format("{0}{2}{1} {3}{4}{1} {0}{5}:{1} {6}\n", kDim, kReset, timestamp(time), level_colour(level),
                       level_label(level), target, message);
}

}  // namespace plumewise::core::logging
