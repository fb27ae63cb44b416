/*
 * Parses, compares and prints semantic versions and the requirements they are matched against. The
 * take_ helpers form a hand-written parser: each looks at the front of a string_view held by its
 * caller and, on success, removes what it read, so the calls must follow the order of the grammar.
 * Failures leave as SemverError, with a Position supplying the wording. A requirement is a list of
 * comparators joined by "and"; Comparator::matches picks a rule by operator, and
 * VersionReq::matches adds a further condition for pre-release versions. These rules rest on the
 * ordering of Prerelease, where an empty one ranks above the rest.
 */
#include "plumewise/foundation/semver/semver.hpp"

#include <fmt/format.h>

#include <limits>

namespace plumewise::foundation::semver {

namespace {

// Names the part being read in error messages; in take_identifiers, Pre also switches on the
// leading-zero rule, which Build does not have.
enum class Position { Major, Minor, Patch, Pre, Build };

std::string_view position_name(Position position) {
    switch (position) {
        case Position::Major:
            return "major version number";
        case Position::Minor:
            return "minor version number";
        case Position::Patch:
            return "patch version number";
        case Position::Pre:
            return "pre-release identifier";
        case Position::Build:
            return "build metadata";
    }
    return "";
}

// `rest` must be the unread remainder, since its first character is the one reported; an empty
// remainder is reported as the end of the input.
[[noreturn]] void fail_at(std::string_view rest, Position position) {
    if (rest.empty())
        throw SemverError(fmt::format("unexpected end of input while parsing {}", position_name(position)));
    throw SemverError(fmt::format("unexpected character '{}' while parsing {}", rest.front(), position_name(position)));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// Reads a number without a leading zero from the front of `text`.
std::uint64_t take_number(std::string_view& text, Position position) {
    std::size_t length = 0;
    while (length < text.size() && is_digit(text[length])) ++length;
    if (length == 0) fail_at(text, position);
    // A single 0 passes, while "01" is refused rather than read as 1.
    if (length > 1 && text[0] == '0')
        throw SemverError(fmt::format("invalid leading zero in {}", position_name(position)));
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests before multiplying, because unsigned arithmetic would wrap silently. With
        // 1844674407370955161 read so far, a next digit of 5 gives exactly the 64-bit maximum and
        // passes; for a 6 the bound drops to 1844674407370955160 and the number is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            throw SemverError(fmt::format("value of {} exceeds the largest supported number", position_name(position)));
        }
        value = value * 10 + digit;
    }
    text.remove_prefix(length);
    return value;
}

// On a mismatch `text` stays untouched, so callers can try one alternative after another.
bool take_char(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

bool take_wildcard(std::string_view& text) {
    if (text.empty() || (text.front() != '*' && text.front() != 'x' && text.front() != 'X')) return false;
    text.remove_prefix(1);
    return true;
}

void skip_spaces(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

// `*` standing as a whole comparator: followed by nothing or by a comma.
bool is_lone_wildcard(std::string_view text) {
    // `text` is a copy here, so this only looks ahead and the caller's position does not move.
    if (!take_wildcard(text)) return false;
    skip_spaces(text);
    return text.empty() || text.front() == ',';
}

// Reads dot-separated identifiers ([0-9A-Za-z-]+ each) from the front of `text`; numeric
// identifiers of a pre-release must not have a leading zero.
std::string take_identifiers(std::string_view& text, Position position) {
    std::size_t length = 0;
    while (length < text.size() && (is_identifier_char(text[length]) || text[length] == '.')) ++length;
    std::string_view identifiers = text.substr(0, length);
    std::size_t start = 0;
    while (true) {
        std::size_t end = identifiers.find('.', start);
        std::string_view segment = identifiers.substr(start, end == std::string_view::npos ? end : end - start);
        // Catches an empty list as well as stray dots: "1.2.3-", "a..b" and "a." each yield an
        // empty segment. The last works because a `start` equal to the size is still valid for
        // substr.
        if (segment.empty()) throw SemverError(fmt::format("empty identifier segment in {}", position_name(position)));
        bool numeric = segment.find_first_not_of("0123456789") == std::string_view::npos;
        // "1.0.0-01" is refused but "1.0.0-0a" and "1.0.0+01" are accepted. compare_identifier
        // relies on this, as it takes the longer of two numbers for the larger.
        if (position == Position::Pre && numeric && segment.size() > 1 && segment[0] == '0') {
            throw SemverError(fmt::format("invalid leading zero in {}", position_name(position)));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    text.remove_prefix(length);
    return std::string(identifiers);
}

// Pre-release identifiers compare one by one: numbers numerically (by length, then digits, as they
// have no leading zeros), numbers below words, words by their bytes; a shorter list that is a
// prefix of a longer one ranks lower.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    bool a_numeric = a.find_first_not_of("0123456789") == std::string_view::npos;
    bool b_numeric = b.find_first_not_of("0123456789") == std::string_view::npos;
    if (a_numeric && b_numeric) {
        // Comparing lengths first puts 9 below 10, which a byte comparison would reverse. Nothing
        // is converted to an integer, so identifiers with more digits than 64 bits can hold still
        // compare correctly.
        if (auto by_length = a.size() <=> b.size(); by_length != 0) return by_length;
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// Cuts the first identifier off `text` and its dot with it; after the last one `text` is empty,
// which ends the loop in the Prerelease comparison.
std::string_view next_segment(std::string_view& text) {
    std::size_t dot = text.find('.');
    std::string_view segment = text.substr(0, dot);
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    return segment;
}

// Reads one comparator; leaves in `position` the last part read, for the comma error.
Comparator take_comparator(std::string_view& text, Position& position) {
    Comparator comparator;
    bool default_op = true;
    // A failed attempt changes neither the operator nor `default_op`, so the attempts below can be
    // chained. With no operator written, the comparator keeps the op it was constructed with
    // unless a wildcard part changes it.
    auto take_op = [&](char c, Op op) {
        if (!take_char(text, c)) return false;
        comparator.op = op;
        default_op = false;
        return true;
    };
    if (!take_op('=', Op::Exact)) {
        if (take_op('>', Op::Greater)) {
            // The '=' must follow directly: ">= 1" is read as GreaterEq, but in "> =1" the '=' is
            // met where the major number is expected and fails.
            if (take_char(text, '=')) comparator.op = Op::GreaterEq;
        } else if (take_op('<', Op::Less)) {
            if (take_char(text, '=')) comparator.op = Op::LessEq;
        } else if (!take_op('~', Op::Tilde)) {
            take_op('^', Op::Caret);
        }
    }
    skip_spaces(text);

    position = Position::Major;
    comparator.major = take_number(text, position);
    // A wildcard leaves the part unset, just as if it had not been written. Only without an
    // explicit operator does it select Op::Wildcard: "1.*" becomes a Wildcard comparator, while
    // ">1.*" means the same as ">1".
    auto take_part = [&](std::optional<std::uint64_t>& part, Position part_position) {
        position = part_position;
        if (take_wildcard(text)) {
            if (default_op) comparator.op = Op::Wildcard;
        } else {
            part = take_number(text, position);
        }
    };
    if (take_char(text, '.')) take_part(comparator.minor, Position::Minor);
    if (comparator.minor && take_char(text, '.')) take_part(comparator.patch, Position::Patch);
    // Pre-release and build are read only after a full three-part number. In "1.2-beta" the '-'
    // stays unread, and VersionReq::parse reports it as a missing comma.
    if (comparator.patch && take_char(text, '-')) {
        position = Position::Pre;
        comparator.pre = Prerelease::parse(take_identifiers(text, position));
    }
    if (comparator.patch && take_char(text, '+')) {
        position = Position::Build;
        take_identifiers(text, position);  // build metadata takes no part in matching
    }
    skip_spaces(text);
    return comparator;
}

// Missing parts accept any value, so "=1.2" takes 1.2.0 and 1.2.9. The pre-release must still be
// equal, so "=1.2" does not take 1.2.0-beta. Build metadata is not looked at.
bool matches_exact(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (c.minor && v.minor != *c.minor) return false;
    if (c.patch && v.patch != *c.patch) return false;
    return v.pre == c.pre;
}

// `sign` 1 for greater, -1 for less: the first differing part decides, a missing part means the
// comparator cannot be passed in that direction.
bool matches_beyond(const Comparator& c, const Version& v, int sign) {
    auto beyond = [sign](auto a, auto b) { return sign > 0 ? a > b : a < b; };
    if (v.major != c.major) return beyond(v.major, c.major);
    // With ">1", version 1.5.0 is not beyond the comparator but 2.0.0 is; likewise "<1" takes
    // 0.9.0 and not 1.0.0.
    if (!c.minor) return false;
    if (v.minor != *c.minor) return beyond(v.minor, *c.minor);
    if (!c.patch) return false;
    if (v.patch != *c.patch) return beyond(v.patch, *c.patch);
    return beyond(v.pre, c.pre);
}

// Holds major and minor fixed and lets the patch grow: "~1.2.3" takes 1.2.9 but not 1.3.0, and
// "~1" takes any 1.x release.
bool matches_tilde(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (c.minor && v.minor != *c.minor) return false;
    if (c.patch && v.patch != *c.patch) return v.patch > *c.patch;
    // Reached when the patch is equal or not given. With no pre-release in the comparator only a
    // release passes, since an empty one ranks highest.
    return v.pre >= c.pre;
}

// Keeps the leftmost non-zero part fixed and lets the later ones grow: "^1.2.3" takes 1.9.0,
// "^0.2.3" takes 0.2.9 but not 0.3.0, and "^0.0.3" stays at 0.0.3.
bool matches_caret(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (!c.minor) return true;
    std::uint64_t minor = *c.minor;
    // Without a patch, "^1.2" takes 1.2 and later minors, whereas "^0.2" and "^0.0" stay within
    // their own minor.
    if (!c.patch) return c.major > 0 ? v.minor >= minor : v.minor == minor;
    std::uint64_t patch = *c.patch;
    if (c.major > 0) {
        if (v.minor != minor) return v.minor > minor;
        if (v.patch != patch) return v.patch > patch;
    } else if (minor > 0) {
        if (v.minor != minor) return false;
        if (v.patch != patch) return v.patch > patch;
    } else if (v.minor != minor || v.patch != patch) {
        return false;
    }
    return v.pre >= c.pre;
}

}  // namespace

Prerelease Prerelease::parse(std::string_view text) {
    Prerelease result;
    if (text.empty()) return result;
    std::string_view rest = text;
    result.text_ = take_identifiers(rest, Position::Pre);
    // take_identifiers stops at the first character outside its alphabet, so leftovers such as the
    // '+' in "beta+1" are refused here.
    if (!rest.empty()) {
        throw SemverError(fmt::format("unexpected character '{}' in {}", rest.front(), position_name(Position::Pre)));
    }
    return result;
}

std::strong_ordering operator<=>(const Prerelease& a, const Prerelease& b) {
    // true orders above false, so the side without identifiers is the greater: 1.0.0-rc ranks
    // below 1.0.0.
    if (a.empty() || b.empty()) return a.empty() <=> b.empty();  // a release ranks highest
    std::string_view left = a.text_;
    std::string_view right = b.text_;
    while (!left.empty() && !right.empty()) {
        if (auto order = compare_identifier(next_segment(left), next_segment(right)); order != 0) return order;
    }
    // At least one side has run out; the one with identifiers left is greater, so "alpha" ranks
    // below "alpha.1".
    return !left.empty() <=> !right.empty();
}

Version Version::parse(std::string_view text) {
    if (text.empty()) throw SemverError("empty string, expected a semver version");
    Version version;
    std::string_view rest = text;
    version.major = take_number(rest, Position::Major);
    // "1" fails here as an unexpected end of input: unlike in a comparator, all three numbers are
    // required, and spaces are not skipped.
    if (!take_char(rest, '.')) fail_at(rest, Position::Major);
    version.minor = take_number(rest, Position::Minor);
    if (!take_char(rest, '.')) fail_at(rest, Position::Minor);
    version.patch = take_number(rest, Position::Patch);
    Position last = Position::Patch;
    // The '-' is tried before the '+', so in "1.2.3+a-b" the hyphen belongs to the build metadata.
    if (take_char(rest, '-')) {
        last = Position::Pre;
        version.pre = Prerelease::parse(take_identifiers(rest, last));
    }
    if (take_char(rest, '+')) {
        last = Position::Build;
        version.build = take_identifiers(rest, last);
    }
    if (!rest.empty()) {
        throw SemverError(fmt::format("unexpected character '{}' after {}", rest.front(), position_name(last)));
    }
    return version;
}

std::string Version::to_string() const {
    std::string text = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty()) text += "-" + pre.str();
    if (!build.empty()) text += "+" + build;
    return text;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    return a.pre <=> b.pre;
}

// Extends the precedence order with the build metadata as a tie-break, so 1.0.0+a and 1.0.0+b are
// equal for compare_precedence but not here. The build is compared as plain bytes, and an empty
// one comes first.
std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto order = compare_precedence(a, b); order != 0) return order;
    return a.build.compare(b.build) <=> 0;
}

bool Comparator::matches(const Version& version) const {
    switch (op) {
        case Op::Exact:
        case Op::Wildcard:
            return matches_exact(*this, version);
        case Op::Greater:
            return matches_beyond(*this, version, 1);
        case Op::GreaterEq:
            // The exact test is what lets a partial comparator include its own range: ">=1.2"
            // takes 1.2.5 through it, as matches_beyond gives false when the patch is missing.
            return matches_exact(*this, version) || matches_beyond(*this, version, 1);
        case Op::Less:
            return matches_beyond(*this, version, -1);
        case Op::LessEq:
            return matches_exact(*this, version) || matches_beyond(*this, version, -1);
        case Op::Tilde:
            return matches_tilde(*this, version);
        case Op::Caret:
            return matches_caret(*this, version);
    }
    return false;
}

std::string Comparator::to_string() const {
    // Indexed by the value of Op, so the entries must stay in the order of its enumerators.
    // Wildcard has no prefix; its ".*" is added below.
    static constexpr const char* operators[] = {"=", ">", ">=", "<", "<=", "~", "^", ""};
    std::string text = operators[static_cast<int>(op)] + std::to_string(major);
    if (minor) {
        text += "." + std::to_string(*minor);
        if (patch) {
            text += "." + std::to_string(*patch);
            if (!pre.empty()) text += "-" + pre.str();
        } else if (op == Op::Wildcard) {
            text += ".*";
        }
    } else if (op == Op::Wildcard) {
        text += ".*";
    }
    return text;
}

VersionReq VersionReq::parse(std::string_view text) {
    constexpr std::size_t kMaxComparators = 32;
    skip_spaces(text);
    std::string_view after_wildcard = text;
    // Works on a copy, so that a '*' followed by a comma is still in `text` for the loop, which
    // refuses it with the more precise message.
    if (take_wildcard(after_wildcard)) {
        skip_spaces(after_wildcard);
        if (after_wildcard.empty()) return any();
        if (after_wildcard.front() != ',') throw SemverError("unexpected character after wildcard in version req");
    }

    VersionReq requirement;
    while (true) {
        // Checked for each comparator, so both "*, 1" and "1, *" end here instead of failing as a
        // bad major number.
        if (is_lone_wildcard(text))
            throw SemverError("wildcard req (*) must be the only comparator in the version req");
        Position position = Position::Major;
        requirement.comparators.push_back(take_comparator(text, position));
        if (text.empty()) return requirement;
        // Spaces alone do not separate comparators: "1.2 3.0" fails with the '3' named as found
        // after the minor version number.
        if (!take_char(text, ',')) {
            throw SemverError(
                fmt::format("expected comma after {}, found '{}'", position_name(position), text.front()));
        }
        // A trailing comma is not accepted: the next round finds no text and take_number reports
        // the end of the input.
        skip_spaces(text);
        if (requirement.comparators.size() + 1 == kMaxComparators) {
            throw SemverError("excessive number of version comparators");
        }
    }
}

bool VersionReq::matches(const Version& version) const {
    for (const Comparator& comparator : comparators) {
        if (!comparator.matches(version)) return false;
    }
    // Satisfying the comparators is not enough for a pre-release: one of them must name the same
    // three numbers and carry a pre-release itself. ">=1.2.3-alpha" takes 1.2.3-beta but not
    // 1.2.4-beta, although the latter ranks higher. With no comparators, every release matches and
    // no pre-release does.
    if (version.pre.empty()) return true;
    for (const Comparator& c : comparators) {
        if (c.major == version.major && c.minor == version.minor && c.patch == version.patch && !c.pre.empty()) {
            return true;
        }
    }
    return false;
}

std::string VersionReq::to_string() const {
    if (comparators.empty()) return "*";
    std::string text;
    for (const Comparator& comparator : comparators) {
        if (!text.empty()) text += ", ";
        text += comparator.to_string();
    }
    return text;
}

}  // namespace plumewise::foundation::semver
