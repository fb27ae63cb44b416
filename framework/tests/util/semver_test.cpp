/*
 * Checks which texts SemVer::parse accepts and how the versions it reads compare.
 */
#include "util/semver.hpp"

#include <gtest/gtest.h>

namespace plumewise::framework::util {
namespace {

TEST(SemVer, ReadsVersionsAndRefusesOtherTexts) {
    const auto version = SemVer::parse("1.20.3-rc.1+build.5");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major, 1u);
    EXPECT_EQ(version->minor, 20u);
    EXPECT_EQ(version->patch, 3u);
    EXPECT_EQ(version->prerelease, (std::vector<std::string>{"rc", "1"}));

    // A refused text gives an empty result, also for a leading zero as in "01.2.3" and for a
    // number too large for 64 bits.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-", "1.2.3-rc..1",
                             "1.2.3-01", "1.2.3+", "1.2.3-a_b", " 1.2.3", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(SemVer::parse(text)) << text;
    }
}

TEST(SemVer, OrdersByPrecedence) {
    // Each version ranks below the next.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                               "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.2.0", "1.10.0", "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(*SemVer::parse(ascending[i]), *SemVer::parse(ascending[i + 1])) << ascending[i];
    }
    // The build part after the plus sign does not count in comparisons.
    EXPECT_EQ(*SemVer::parse("1.0.0+a"), *SemVer::parse("1.0.0+b"));
}

}  // namespace
}  // namespace plumewise::framework::util
