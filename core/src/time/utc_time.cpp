/*
 * Renders a UtcTime as text, with one shared body for date, clock and fraction, to which the
 * public functions add their own ending.
 */
#include "plumewise/core/time/utc_time.hpp"

#include <date/date.h>
#include <fmt/format.h>

namespace plumewise::core::time {

namespace {

std::string rfc3339_without_offset(UtcTime time) {
    // Rounding down rather than toward zero keeps the clock part non-negative before 1970: one
    // second before the epoch gives 1969-12-31 and 23:59:59.
    auto day = date::floor<date::days>(time);
    date::year_month_day ymd(day);
    date::hh_mm_ss clock(time - day);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                   static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                   clock.hours().count(), clock.minutes().count(), clock.seconds().count());
    // Milli-, micro- or nanoseconds: the fewest digits that keep the whole fraction.
    auto nanos = clock.subseconds().count();
    if (nanos != 0) {
        // 120'000'000 gives ".120", while 1'500 needs all nine digits, ".000001500".
        int digits = nanos % 1'000'000 == 0 ? 3 : nanos % 1'000 == 0 ? 6 : 9;
        long long divisor = digits == 3 ? 1'000'000 : digits == 6 ? 1'000 : 1;
        text += fmt::format(".{:0{}}", nanos / divisor, digits);
    }
    return text;
}

}  // namespace

std::string format_rfc3339(UtcTime time) { return rfc3339_without_offset(time) + "Z"; }

std::string format_rfc3339_utc_offset(UtcTime time) { return rfc3339_without_offset(time) + "+00:00"; }

std::string format_utc_display(UtcTime time) {
    std::string text = format_rfc3339(time);
    // Index 10 holds the "T" as long as the year takes four characters.
    text[10] = ' ';
    text.back() = ' ';
    return text + "UTC";
}

}  // namespace plumewise::core::time
