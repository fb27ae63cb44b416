/*
 * Reads version texts strictly and orders versions by precedence. Parsing cuts the build metadata
 * off first, then the pre-release, and what is left must be three numbers; a bad piece anywhere
 * gives no value. The comparison relies on the form that parsing ensures, above all on numeric
 * identifiers without leading zeros.
 */
#include "util/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace plumewise::framework::util {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }

bool is_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> numeric_part(std::string_view text) {
    if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a value past 64 bits as an error: 18446744073709551615 passes,
    // 18446744073709551616 does not.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty piece;
// the callers' checks then refuse them. The views point into the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Numeric identifiers rank below alphanumeric ones and compare as numbers; the others in ASCII order.
std::strong_ordering compare_identifiers(const std::string& left, const std::string& right) {
    const bool left_numeric = all_digits(left);
    const bool right_numeric = all_digits(right);
    if (left_numeric && right_numeric) {
        // Without leading zeros the longer number is the larger, so "10" ranks above "9" with no
        // conversion.
        if (left.size() != right.size()) return left.size() <=> right.size();
        return left.compare(right) <=> 0;
    }
    if (left_numeric != right_numeric) return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return left.compare(right) <=> 0;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    // The plus goes first because build metadata may hold hyphens: in "1.0.0+a-b" the hyphen
    // starts no pre-release.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        for (std::string_view identifier : split(text.substr(plus + 1), '.')) {
            if (!is_identifier(identifier)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    SemVer version;
    // Only the first hyphen separates; later ones belong to the identifiers, as in "1.0.0-x-y".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        for (std::string_view identifier : split(text.substr(dash + 1), '.')) {
            const bool numeric = all_digits(identifier);
            if (!is_identifier(identifier) || (numeric && !numeric_part(identifier))) return std::nullopt;
            version.prerelease.emplace_back(identifier);
        }
        text = text.substr(0, dash);
    }
    const std::vector<std::string_view> core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = numeric_part(core[0]);
    const auto minor = numeric_part(core[1]);
    const auto patch = numeric_part(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering operator<=>(const SemVer& left, const SemVer& right) {
    if (const auto order = std::tie(left.major, left.minor, left.patch) <=> std::tie(right.major, right.minor, right.patch);
        order != 0) {
        return order;
    }
    if (left.prerelease.empty() || right.prerelease.empty()) {
        // false orders before true, so the side with identifiers is the lower: 1.0.0-rc is below
        // 1.0.0, and two releases are equal.
        return left.prerelease.empty() <=> right.prerelease.empty();
    }
    const std::size_t shared = std::min(left.prerelease.size(), right.prerelease.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (const auto order = compare_identifiers(left.prerelease[i], right.prerelease[i]); order != 0) return order;
    }
    // All shared identifiers are equal here, so the longer list ranks higher: 1.0.0-alpha is below
    // 1.0.0-alpha.1.
    return left.prerelease.size() <=> right.prerelease.size();
}

}  // namespace plumewise::framework::util
