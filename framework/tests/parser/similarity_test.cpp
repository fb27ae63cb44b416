/*
 * Checks the Jaro score of two strings, from 0 to 1, and the pick of the closest name among
 * candidates.
 */
#include <gtest/gtest.h>

#include "parser/similarity.hpp"

namespace plumewise::framework::parser {
namespace {

TEST(JaroSimilarity, KnownValues) {
    struct Case {
        const char* a;
        const char* b;
        double expected;
    };
    // For skil and skill four letters match: (4/4 + 4/5 + 1) / 3 = 0.933333. The swapped T and H
    // in MARTHA count as one transposition: (1 + 1 + 5/6) / 3 = 0.944444.
    const Case cases[] = {
        {"", "", 1.0},          {"", "a", 0.0},           {"abc", "abc", 1.0},
        {"abc", "xyz", 0.0},    {"MARTHA", "MARHTA", 0.944444}, {"DIXON", "DICKSONX", 0.766667},
        {"skil", "skill", 0.933333}, {"ad", "add", 0.888889},
    };
    for (const Case& c : cases) EXPECT_NEAR(jaro_similarity(c.a, c.b), c.expected, 1e-6) << c.a << " " << c.b;
}

TEST(ClosestName, TakesTheBestCandidateAboveTheThreshold) {
    EXPECT_EQ(closest_name("skil", {"repo", "skill", "skills"}), "skill");
    EXPECT_EQ(closest_name("limt", {"format", "limit"}), "limit");
    EXPECT_EQ(closest_name("zzz", {"format", "limit"}), std::nullopt);
    // An exact match wins though it stands second in the list.
    EXPECT_EQ(closest_name("ab", {"ba", "ab"}), "ab");
    EXPECT_EQ(closest_name("x", {}), std::nullopt);
}

}  // namespace
}  // namespace plumewise::framework::parser
