/*
 * Checks the two RFC 3339 writers together on one fixed day, with times that need zero, three, six
 * and nine fraction digits.
 */
#include "plumewise/core/time/utc_time.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace plumewise::core::time {
namespace {

using namespace std::chrono;

UtcTime at(sys_days day, nanoseconds time_of_day) { return UtcTime(day) + time_of_day; }

TEST(FormatRfc3339, WritesTheFewestFractionDigitsThatKeepTheTime) {
    sys_days day = sys_days(year(1999) / 12 / 31);
    const std::pair<nanoseconds, std::string> cases[] = {
        {23h + 59min + 59s, "1999-12-31T23:59:59Z"},
        {100ms, "1999-12-31T00:00:00.100Z"},
        {123456us, "1999-12-31T00:00:00.123456Z"},
        {1ns, "1999-12-31T00:00:00.000000001Z"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(format_rfc3339(at(day, time)), text);
        // Both writers must agree on all but the suffix, so the expected text is the first one
        // with its final `Z` cut off and `+00:00` added.
        EXPECT_EQ(format_rfc3339_utc_offset(at(day, time)), text.substr(0, text.size() - 1) + "+00:00");
    }
}

}  // namespace
}  // namespace plumewise::core::time
