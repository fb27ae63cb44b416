/*
 * Checks that a version is plain MAJOR.MINOR.PATCH and words the errors for bad versions and
 * identifiers.
 */
#include "plumewise/core/manifest/manifest_validation.hpp"

namespace plumewise::core::manifest {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// One or more digits, then `separator` (or the end for the last part).
bool read_number(std::string_view& text, char separator) {
    std::size_t digits = 0;
    while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
    if (digits == 0) return false;
    text.remove_prefix(digits);
    if (separator == '\0') return text.empty();
    if (text.empty() || text.front() != separator) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<std::string> plain_semver_problem(std::string_view text) {
    std::string_view rest = text;
    // Each call strips its part from `rest`: "1.2.3" becomes "2.3", then "3", then empty. "1.2"
    // fails in the second call for want of a dot, "1.2.3-rc" in the third because text remains.
    // Digits are never converted, so "01.2.3" passes and long numbers cannot overflow.
    if (read_number(rest, '.') && read_number(rest, '.') && read_number(rest, '\0')) return std::nullopt;
    return "Invalid semantic version format: " + std::string(text) + ". Expected MAJOR.MINOR.PATCH";
}

std::string invalid_identifier_message(std::string_view text) {
    return "Invalid identifier: " + std::string(text) +
           ". Must contain only alphanumeric characters, hyphens, and underscores";
}

}  // namespace plumewise::core::manifest
