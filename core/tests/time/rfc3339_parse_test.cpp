/*
 * Checks the RFC 3339 reader with two tables of texts. Accepted texts go through parse_rfc3339 and
 * back through format_rfc3339, so one expected string covers both the shift to UTC and the length
 * of the fraction. Refused texts must throw TimestampParseError with the exact reason.
 */
#include "plumewise/core/time/utc_time.hpp"

#include <gtest/gtest.h>

namespace plumewise::core::time {
namespace {

TEST(Rfc3339Parse, ReadsOffsetsAsUtcAndWritesTheShortestWholeFraction) {
    // The offset is subtracted to reach UTC: 10:00 at +02:00 is 08:00, and 23:00 at -02:00 on 31
    // December falls on the next day and year. Fractions come out with three, six or nine digits,
    // so `.25` becomes `.250` and seven digits are padded to nine; a zero fraction disappears.
    const std::pair<std::string, std::string> cases[] = {
        {"2025-01-01T10:00:00+02:00", "2025-01-01T08:00:00Z"},
        {"2025-01-01T00:30:00-01:15", "2025-01-01T01:45:00Z"},
        {"2024-12-31T23:00:00-02:00", "2025-01-01T01:00:00Z"},
        {"2025-03-04T05:06:07Z", "2025-03-04T05:06:07Z"},
        {"2025-03-04t05:06:07z", "2025-03-04T05:06:07Z"},
        {"2025-03-04T05:06:07.000Z", "2025-03-04T05:06:07Z"},
        {"2025-03-04T05:06:07.25Z", "2025-03-04T05:06:07.250Z"},
        {"2025-03-04T05:06:07.123456Z", "2025-03-04T05:06:07.123456Z"},
        {"2025-03-04T05:06:07.1234567Z", "2025-03-04T05:06:07.123456700Z"},
        {"2025-03-04T05:06:07.123456789Z", "2025-03-04T05:06:07.123456789Z"},
        {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"},
        {"2261-12-31T23:59:59.999999999Z", "2261-12-31T23:59:59.999999999Z"},
        {"1678-01-01T00:00:00Z", "1678-01-01T00:00:00Z"},
    };
    for (const auto& [text, written] : cases) {
        try {
            EXPECT_EQ(format_rfc3339(parse_rfc3339(text)), written) << text;
        } catch (const TimestampParseError& error) {
            ADD_FAILURE() << text << ": " << error.what();
        }
    }
}

TEST(Rfc3339Parse, RefusesTextsThatAreNoTimestampWithTheReason) {
    // Being well formed is not enough: the 4050 and 1600 rows are real dates, yet they are refused
    // as out of range just like month 13, while 1678 and 2261 are accepted above.
    const std::pair<std::string, std::string> cases[] = {
        {"2025-01-01", "premature end of input"},
        {"2025-01-01T10:00:00", "premature end of input"},
        {"2025-01-01 10:00:00Z", "input contains invalid characters"},
        {"2025-01-01T10:00:00+0200", "input contains invalid characters"},
        {"2025-01-01T10:00:00.Z", "input contains invalid characters"},
        {"2025-13-01T10:00:00Z", "input is out of range"},
        {"2025-02-29T10:00:00Z", "input is out of range"},
        {"2025-01-01T24:00:00Z", "input is out of range"},
        {"4050-01-02T03:04:05.5+01:00", "input is out of range"},
        {"1600-01-01T00:00:00Z", "input is out of range"},
        {"2025-01-01T10:00:00Zjunk", "trailing input"},
        {"yesterday", "input contains invalid characters"},
    };
    for (const auto& [text, reason] : cases) {
        try {
            parse_rfc3339(text);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << text << " was accepted";
        } catch (const TimestampParseError& error) {
            EXPECT_EQ(error.what(), reason) << text;
        }
    }
}

}  // namespace
}  // namespace plumewise::core::time
