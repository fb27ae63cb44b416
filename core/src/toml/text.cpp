/*
 * Spells single values as TOML text, each function building and returning its own string. `key`
 * falls back on `quote`, and `date_time` is put together from `date` and `time`. Nothing here
 * depends on shared state.
 */
#include "plumewise/foundation/text/utf8.hpp"
#include "toml/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace plumewise::core::toml::text {

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                // The cast matters where `char` is signed: bytes of a multi-byte UTF-8 character
                // would be negative there and pass for control characters. They are copied
                // unchanged instead.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string key(std::string_view key) {
    // An empty key has no bare form, so it starts as not bare and comes out as `""`.
    bool all_bare = !key.empty();
    for (char c : key) all_bare = all_bare && is_bare_key_char(c);
    return all_bare ? std::string(key) : quote(key);
}

std::string floating(double number) {
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    char buffer[64];
    // Without a precision, `to_chars` gives the shortest digits that read back as the same double,
    // independent of the locale.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    std::string out(buffer, result.ptr);
    if (out.find('.') == std::string::npos) {
        // TOML reads "1" as an integer: keep the number a float with a decimal point.
        std::size_t exponent = out.find('e');
        // The point goes before any exponent: `1e+20` becomes `1.0e+20`, and `1` becomes `1.0`.
        out.insert(exponent == std::string::npos ? out.size() : exponent, ".0");
    }
    return out;
}

std::string date(const ::toml::date& date) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", unsigned{date.year}, unsigned{date.month},
                  unsigned{date.day});
    return buffer;
}

std::string time(const ::toml::time& time) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", unsigned{time.hour}, unsigned{time.minute},
                  unsigned{time.second});
    std::string out = buffer;
    if (time.nanosecond != 0) {
        // Nine digits keep the leading zeros of the fraction. The trailing ones are then cut, so
        // 250000000 gives `.250000000` and then `.25`. The test for non-zero above ensures that a
        // digit remains after the point.
        std::snprintf(buffer, sizeof buffer, ".%09u", static_cast<unsigned>(time.nanosecond));
        std::string fraction = buffer;
        fraction.erase(fraction.find_last_not_of('0') + 1);
        out += fraction;
    }
    return out;
}

std::string date_time(const ::toml::date_time& date_time) {
    std::string out = date(date_time.date) + "T" + time(date_time.time);
    if (date_time.offset) {
        int minutes = date_time.offset->minutes;
        if (minutes == 0) return out + "Z";
        char buffer[16];
        // The sign is taken off before dividing so that it is written once: -90 gives `-01:30`,
        // and -30 gives `-00:30`, where the hour alone could not show it.
        int magnitude = minutes < 0 ? -minutes : minutes;
        std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
        out += buffer;
    }
    return out;
}

}  // namespace plumewise::core::toml::text
