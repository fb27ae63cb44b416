#pragma once

// Semantic versions and version requirements, shared by every part of the program that compares
// versions: the parse rules, precedence, matching (with the pre-release rule) and canonical text.

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::foundation::semver {

/// A text that is not a version or a requirement; what() says what is wrong and where.
class SemverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The dot-separated pre-release identifiers of a version ("alpha.1"); empty for a release.
/// A release ranks above any of its pre-releases.
class Prerelease {
public:
    Prerelease() = default;
    /// Throws SemverError for an empty segment, a character outside [0-9A-Za-z-] or a numeric
    /// identifier with a leading zero.
    static Prerelease parse(std::string_view text);

    bool empty() const { return text_.empty(); }
    const std::string& str() const { return text_; }

    friend bool operator==(const Prerelease&, const Prerelease&) = default;
    friend std::strong_ordering operator<=>(const Prerelease& a, const Prerelease& b);

private:
    std::string text_;
};

/// major.minor.patch with optional pre-release and build metadata.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    Prerelease pre;
    std::string build;  ///< empty when there is none; never part of precedence

    /// A complete version such as 1.2.3-rc.1+build.5; throws SemverError otherwise.
    static Version parse(std::string_view text);
    std::string to_string() const;

    friend bool operator==(const Version&, const Version&) = default;
    /// Precedence first; equal precedence is then ordered by the build text, so that sorting is
    /// total and stable.
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

/// Precedence as the semantic-versioning rules define it: build metadata is ignored.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

/// The order in which releases are told apart: precedence, then the build metadata, so that two
/// builds of one version differ (operator<=> of Version, under a name for the callers that rely on it).
inline std::strong_ordering compare_including_build(const Version& a, const Version& b) { return a <=> b; }

enum class Op { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };

/// One comparator of a requirement: an operator and a version whose minor and patch parts may be
/// left out. A comparator written without an operator is a caret one; `1.*` and `1.2.x` are
/// Wildcard ones.
struct Comparator {
    Op op = Op::Caret;
    std::uint64_t major = 0;
    std::optional<std::uint64_t> minor;
    std::optional<std::uint64_t> patch;
    Prerelease pre;

    bool matches(const Version& version) const;
    /// Canonical text: `=1.2.3`, `^1.2`, `>=1.0`, `1.*`.
    std::string to_string() const;

    friend bool operator==(const Comparator&, const Comparator&) = default;
};

/// A list of comparators that a version must all satisfy; the empty list accepts any version.
struct VersionReq {
    std::vector<Comparator> comparators;

    /// Comparators separated by commas, or `*` alone; build metadata in a comparator is read and
    /// dropped. Throws SemverError.
    static VersionReq parse(std::string_view text);
    static VersionReq any() { return {}; }

    /// Every comparator matches, and a pre-release version only matches when some comparator
    /// names the same major.minor.patch with a pre-release of its own.
    bool matches(const Version& version) const;
    /// Comparators joined by ", "; "*" for any version.
    std::string to_string() const;

    friend bool operator==(const VersionReq&, const VersionReq&) = default;
};

}  // namespace plumewise::foundation::semver
