/*
 * Compares whole formatted log lines, plain and coloured, byte for byte, and checks the width of
 * the level labels.
 */
#include "plumewise/core/logging/log_line.hpp"

#include <gtest/gtest.h>

namespace plumewise::core::logging {
namespace {

using namespace std::chrono;

// The nanoseconds 123456789 print as .123456: digits past the microseconds are cut off, not
// rounded up to .123457.
const time::UtcTime kNoon = time::UtcTime(sys_days(year(2024) / 5 / 1)) + 12h + 123456789ns;

TEST(FormatLogLine, WritesTimeLevelTargetAndMessageOnOneLine) {
    EXPECT_EQ(format_log_line(kNoon, Level::Warn, "plumewise_core::utils", "careful", false),
              "2024-05-01T12:00:00.123456Z  WARN plumewise_core::utils: careful\n");
    EXPECT_EQ(format_log_line(time::UtcTime(sys_days(year(2024) / 5 / 1)), Level::Error, "t", "m", false),
              "2024-05-01T00:00:00.000000Z ERROR t: m\n");
}

TEST(FormatLogLine, ColoursTheLevelAndDimsTimeAndTarget) {
    // The padding space of INFO lies inside the green part and the colon after the target inside
    // the dim part, while the message has no colour codes.
    EXPECT_EQ(format_log_line(kNoon, Level::Info, "plumewise_core::service", "ready", true),
              "\x1b[2m2024-05-01T12:00:00.123456Z\x1b[0m \x1b[32m INFO\x1b[0m "
              "\x1b[2mplumewise_core::service:\x1b[0m ready\n");
}

TEST(LevelLabel, IsFiveColumnsWide) {
    for (Level level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
        EXPECT_EQ(level_label(level).size(), 5u);
    }
    EXPECT_EQ(level_label(Level::Debug), "DEBUG");
}

}  // namespace
}  // namespace plumewise::core::logging
