/*
 * Parses RFC 3339 text into a UtcTime in one pass from left to right, with Reader holding the
 * cursor and failures thrown as TimestampParseError. The date and clock ranges are checked only
 * after the whole text has been read, so malformed text is reported ahead of a month 13 or an hour
 * 24. The zone offset is then subtracted from the local time to give the UTC instant, and the
 * fraction is added last.
 */
#include "plumewise/core/time/utc_time.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace plumewise::core::time {

namespace {

using namespace std::chrono;

// A cursor over the text that fails with the reason a date parser gives.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    int digits(std::size_t count) {
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) value = value * 10 + digit();
        return value;
    }
    int digit() {
        const char c = next();
        if (c < '0' || c > '9') fail_invalid();
        return c - '0';
    }
    bool peek_digit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
    // Takes one character that may be any of those in accepted: "Tt" means either letter, not the
    // two in a row.
    void expect(std::string_view accepted) {
        if (accepted.find(next()) == std::string_view::npos) fail_invalid();
    }
    char next() {
        if (pos_ >= text_.size()) throw TimestampParseError("premature end of input");
        return text_[pos_++];
    }
    bool consume(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) return ++pos_, true;
        return false;
    }
    void finish() const {
        if (pos_ != text_.size()) throw TimestampParseError("trailing input");
    }
    [[noreturn]] static void fail_invalid() { throw TimestampParseError("input contains invalid characters"); }
    [[noreturn]] static void fail_range() { throw TimestampParseError("input is out of range"); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

void check_range(int value, int low, int high) {
    if (value < low || value > high) Reader::fail_range();
}

}  // namespace

UtcTime parse_rfc3339(std::string_view text) {
    Reader in(text);
    const int year = in.digits(4);
    in.expect("-");
    const int month = in.digits(2);
    in.expect("-");
    const int day = in.digits(2);
    in.expect("Tt");
    const int hour = in.digits(2);
    in.expect(":");
    const int minute = in.digits(2);
    in.expect(":");
    const int second = in.digits(2);

    std::int64_t nanos = 0;
    if (in.consume('.')) {
        if (!in.peek_digit()) in.digit();  // reports the character or the end
        int count = 0;
        while (in.peek_digit()) {
            const int d = in.digit();
            // count goes on past nine, so the padding loop below then does nothing. For ".5" it
            // stops at 1 and eight multiplications turn 5 into 500000000.
            if (count++ < 9) nanos = nanos * 10 + d;  // finer digits are dropped
        }
        for (; count < 9; ++count) nanos *= 10;
    }

    minutes offset{0};
    const char zone = in.next();
    if (zone == '+' || zone == '-') {
        const int offset_hours = in.digits(2);
        in.expect(":");
        const int offset_minutes = in.digits(2);
        check_range(offset_hours, 0, 23);
        check_range(offset_minutes, 0, 59);
        offset = hours(offset_hours) + minutes(offset_minutes);
        // 12:00+02:00 has an offset of 120 minutes and becomes 10:00 UTC; a minus sign moves the
        // instant later instead.
        if (zone == '-') offset = -offset;
    } else if (zone != 'Z' && zone != 'z') {
        Reader::fail_invalid();
    }
    in.finish();

    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // ok() also knows month lengths and leap years, so 30 February fails here.
    if (!date.ok()) Reader::fail_range();
    check_range(hour, 0, 23);
    check_range(minute, 0, 59);
    check_range(second, 0, 59);  // a leap second has no place in the instant type

    // Whole seconds first: the instant type counts nanoseconds and holds only the years 1678..2261.
    const sys_seconds instant = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - offset;
    const seconds limit = duration_cast<seconds>(UtcTime::duration::max());
    // This must come before the conversion to nanoseconds, which could overflow. The boundary
    // second itself is refused too, which leaves room for the fraction added below.
    if (instant.time_since_epoch() >= limit || instant.time_since_epoch() <= -limit) Reader::fail_range();
    return UtcTime(instant) + nanoseconds(nanos);
}

}  // namespace plumewise::core::time
