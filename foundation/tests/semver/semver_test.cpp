/*
 * Checks the reading, writing and ordering of versions and the parsing and matching of version
 * requirements, mostly through tables of texts and expected results. A text is parsed into a
 * Version or a VersionReq, which is then written back, compared or matched; a malformed text
 * throws SemverError. Versions compare in two ways: compare_precedence leaves build metadata out,
 * while equality counts it.
 */
#include "plumewise/foundation/semver/semver.hpp"

#include <gtest/gtest.h>

namespace plumewise::foundation::semver {
namespace {

TEST(Version, ParsesAllPartsAndWritesThemBack) {
    Version version = Version::parse("1.22.333-rc.1+build.007");
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, 22u);
    EXPECT_EQ(version.patch, 333u);
    EXPECT_EQ(version.pre.str(), "rc.1");
    EXPECT_EQ(version.build, "build.007");  // build identifiers may have leading zeros
    EXPECT_EQ(version.to_string(), "1.22.333-rc.1+build.007");
    // This is 2^64 - 1, the largest value a part can hold; the next test has one more refused.
    EXPECT_EQ(Version::parse("18446744073709551615.0.0").major, 18446744073709551615u);
}

TEST(Version, RefusesTextsThatAreNotCompleteVersions) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "empty string, expected a semver version"},
        {"1.2", "unexpected end of input while parsing minor version number"},
        {"1.2.3.4", "unexpected character '.' after patch version number"},
        {"01.2.3", "invalid leading zero in major version number"},
        {"1.2.3-01", "invalid leading zero in pre-release identifier"},
        {"1.2.3-", "empty identifier segment in pre-release identifier"},
        {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
        {"1.2.3+", "empty identifier segment in build metadata"},
        {"v1.2.3", "unexpected character 'v' while parsing major version number"},
        {" 1.2.3", "unexpected character ' ' while parsing major version number"},
        {"1.2.x", "unexpected character 'x' while parsing patch version number"},
        {"18446744073709551616.0.0", "value of major version number exceeds the largest supported number"},
    };
    for (const auto& [text, message] : cases) {
        try {
            Version::parse(text);
            // Without this, a text that parses would pass unnoticed, because the catch below would
            // not run.
            ADD_FAILURE() << "accepted " << text;
        } catch (const SemverError& error) {
            // The full wording is compared, so a change to a message needs the same change in its
            // row.
            EXPECT_EQ(error.what(), message) << text;
        }
    }
}

TEST(Version, OrdersByPrecedenceWithPreReleasesBeforeTheRelease) {
    // Numeric identifiers compare as numbers, so beta.2 is below beta.11 although text order says
    // otherwise. A number ranks below a word (alpha.1 before alpha.beta), and a shorter list ranks
    // below one that continues it (alpha before alpha.1).
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                               "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                               "1.1.0",       "2.0.0",         "10.0.0"};
    for (std::size_t i = 1; i < std::size(ascending); ++i) {
        EXPECT_LT(Version::parse(ascending[i - 1]), Version::parse(ascending[i])) << ascending[i - 1];
    }
    EXPECT_EQ(compare_precedence(Version::parse("1.0.0+a"), Version::parse("1.0.0+b")), std::strong_ordering::equal);
    // The two versions rank the same and are still different, so equal precedence must not be
    // taken for equality.
    EXPECT_NE(Version::parse("1.0.0+a"), Version::parse("1.0.0+b"));
}

TEST(VersionReq, WritesCanonicalText) {
    // A bare version is written with the caret it implies (1.2 becomes ^1.2), blanks are kept only
    // after commas, a wildcard x becomes a star, and build metadata is dropped. After an operator
    // the wildcard goes too: >1.* becomes >1, while a bare 1.* stays.
    const std::pair<std::string, std::string> cases[] = {
        {"*", "*"},
        {"1.2", "^1.2"},
        {"^1.2", "^1.2"},
        {"=1.2.3", "=1.2.3"},
        {"1", "^1"},
        {"~1.2.3", "~1.2.3"},
        {">= 1.0", ">=1.0"},
        {">=1.0,<2.0", ">=1.0, <2.0"},
        {"1.*", "1.*"},
        {"1.2.x", "1.2.*"},
        {"=1.2.3-beta.1", "=1.2.3-beta.1"},
        {"=1.2.3+b1", "=1.2.3"},
        {" <=2 ", "<=2"},
        {">1.*", ">1"},
    };
    for (const auto& [text, canonical] : cases) EXPECT_EQ(VersionReq::parse(text).to_string(), canonical) << text;
    EXPECT_EQ(VersionReq::parse(">=1.0, <2.0").comparators.size(), 2u);
    EXPECT_EQ(VersionReq::any().to_string(), "*");
}

TEST(VersionReq, RefusesMalformedRequirements) {
    // A star is taken alone or as the last part given, as in 1.*; it is refused beside another
    // comparator, right after an operator, or with a number behind it.
    for (const char* text :
         {"", "1.2.3.4", "words", "1.0,", "*, 1.0", "1.0, *", ">=*", "1.*.3", "1.0 - 2.0", "^1.2.3-", "=01.2"}) {
        EXPECT_THROW(VersionReq::parse(text), SemverError) << text;
    }
    // The loop makes a list of 33 comparators. Each is valid by itself, so it is their number that
    // is refused.
    std::string many = "1";
    for (int i = 0; i < 32; ++i) many += ", 1";
    EXPECT_THROW(VersionReq::parse(many), SemverError);
}

TEST(VersionReq, MatchesByOperator) {
    struct Case {
        const char* requirement;
        std::vector<const char*> matching;
        std::vector<const char*> not_matching;
    };
    // Parts left out widen a comparator: =1.2 takes any patch of 1.2, and >1.2 begins at 1.3.0, so
    // 1.2.9 does not match. A caret holds the first part that is not zero: ^1.2.3 ends before
    // 2.0.0, ^0.2.3 before 0.3.0 and ^0.0.3 before 0.0.4. A tilde holds major and minor, or only
    // the major when no minor is given.
    const Case cases[] = {
        {"=1.2.3", {"1.2.3"}, {"1.2.4", "1.2.3-rc.1"}},
        {"=1.2", {"1.2.0", "1.2.9"}, {"1.3.0"}},
        {">1.2.3", {"1.2.4", "2.0.0"}, {"1.2.3", "1.2.2"}},
        {">1.2", {"1.3.0"}, {"1.2.9"}},
        {">=1.2.3", {"1.2.3", "9.0.0"}, {"1.2.2"}},
        {"<1.2.3", {"1.2.2", "0.9.0"}, {"1.2.3"}},
        {"<=1.2", {"1.2.9", "1.1.0"}, {"1.3.0"}},
        {"~1.2.3", {"1.2.3", "1.2.9"}, {"1.3.0", "1.2.2"}},
        {"~1", {"1.0.0", "1.9.9"}, {"2.0.0"}},
        {"^1.2.3", {"1.2.3", "1.9.0"}, {"2.0.0", "1.2.2"}},
        {"^0.2.3", {"0.2.3", "0.2.9"}, {"0.3.0"}},
        {"^0.0.3", {"0.0.3"}, {"0.0.4"}},
        {"^0.2", {"0.2.0", "0.2.5"}, {"0.3.0"}},
        {"^1", {"1.0.0", "1.99.0"}, {"2.0.0"}},
        {"1.*", {"1.0.0", "1.5.2"}, {"2.0.0"}},
        {">=1.0, <2.0", {"1.0.0", "1.9.9"}, {"2.0.0", "0.9.0"}},
        {"*", {"0.0.1", "99.0.0"}, {"1.0.0-alpha"}},
    };
    for (const Case& c : cases) {
        VersionReq requirement = VersionReq::parse(c.requirement);
        for (const char* version : c.matching)
            EXPECT_TRUE(requirement.matches(Version::parse(version))) << c.requirement << " " << version;
        for (const char* version : c.not_matching)
            EXPECT_FALSE(requirement.matches(Version::parse(version))) << c.requirement << " " << version;
    }
}

TEST(VersionReq, PreReleasesMatchOnlyWhenAComparatorNamesTheirVersion) {
    // A pre-release has to pass two checks: its order, and a comparator with a pre-release of the
    // same three numbers. 1.2.3-beta.3 passes both, 1.2.3-beta.1 fails the first, and 1.3.0-beta.9
    // lies inside the caret's range but fails the second.
    VersionReq caret = VersionReq::parse("^1.2.3-beta.2");
    EXPECT_TRUE(caret.matches(Version::parse("1.2.3-beta.3")));
    EXPECT_TRUE(caret.matches(Version::parse("1.2.3")));
    EXPECT_TRUE(caret.matches(Version::parse("1.4.0")));
    EXPECT_FALSE(caret.matches(Version::parse("1.2.3-beta.1")));
    EXPECT_FALSE(caret.matches(Version::parse("1.3.0-beta.9")));  // another version's pre-release
    // 1.5.0-rc.1 ranks above 1.0.0, but the comparator names no pre-release at all.
    EXPECT_FALSE(VersionReq::parse(">=1.0.0").matches(Version::parse("1.5.0-rc.1")));
}

// The update notice reads the running and the newest version with the same rules.
TEST(Version, ReadsVersionsAndRefusesOtherTexts) {
    const Version version = Version::parse("1.20.3-rc.1+build.5");
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, 20u);
    EXPECT_EQ(version.patch, 3u);
    EXPECT_EQ(version.pre.str(), "rc.1");

    // Only the refusal counts here, not its message. The underscore in a_b is outside the letters,
    // digits and hyphens an identifier may have, and the last text has a major number over 2^64 -
    // 1.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-", "1.2.3-rc..1",
                             "1.2.3-01", "1.2.3+", "1.2.3-a_b", " 1.2.3", "99999999999999999999.0.0"}) {
        EXPECT_THROW(Version::parse(text), SemverError) << text;
    }
}

TEST(Version, OrdersByPrecedence) {
    // Each version ranks below the next.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                               "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.2.0", "1.10.0", "2.0.0"};
    // The step from 1.2.0 to 1.10.0 fails if the parts are compared as text, where 10 sorts before
    // 2.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_TRUE(compare_precedence(Version::parse(ascending[i]), Version::parse(ascending[i + 1])) < 0) << ascending[i];
    }
    EXPECT_TRUE(compare_precedence(Version::parse("1.0.0+a"), Version::parse("1.0.0+b")) == 0);
}

}  // namespace
}  // namespace plumewise::foundation::semver
