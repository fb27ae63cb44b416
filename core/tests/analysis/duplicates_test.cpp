/*
 * Pins how a pair of similar items is graded and how the advice about it is worded. A similarity
 * maps to a severity through three floors, a filter and a threshold combine into one effective
 * floor, and two modification times decide which copy the sentence keeps. The cases sit on both
 * sides of the boundaries, so a changed comparison or rounding shows up at once.
 */
#include "plumewise/core/analysis/duplicates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plumewise::core::analysis {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The neighbouring float towards zero, so no other float lies between the two sides of a boundary
// case.
float below(float value) { return std::nextafter(value, 0.0F); }

TEST(DuplicateSeverity, StartsAtTheFloatsNearestToItsThreeFloors) {
    EXPECT_EQ(kCriticalFloor, static_cast<float>(0.98));
    EXPECT_EQ(kHighFloor, static_cast<float>(0.93));
    EXPECT_EQ(kMediumFloor, static_cast<float>(0.88));
    // A floor belongs to the severity above it: 0.98F is Critical, the next float below it is
    // High. NaN, which compares false with any number, gets no severity.
    const std::vector<std::pair<float, std::optional<DuplicateSeverity>>> cases = {
        {1.0F, DuplicateSeverity::Critical},   {0.98F, DuplicateSeverity::Critical},
        {below(0.98F), DuplicateSeverity::High}, {0.93F, DuplicateSeverity::High},
        {below(0.93F), DuplicateSeverity::Medium}, {0.88F, DuplicateSeverity::Medium},
        {below(0.88F), std::nullopt},            {kNaN, std::nullopt},
    };
    for (const auto& [similarity, severity] : cases) EXPECT_EQ(duplicate_severity(similarity), severity) << similarity;
}

TEST(DuplicateSeverity, TheFilterSetsAFloorThatTheThresholdCanOnlyRaise) {
    struct Case {
        SeverityFilter filter;
        float threshold;
        float effective;
    };
    // High lifts 0.5 to 0.93 but leaves 0.95 alone. Medium leaves 0.5 as it is, although 0.88 is
    // higher, and a NaN threshold gives way to the 0.98 of Critical.
    const Case cases[] = {
        {SeverityFilter::All, 0.5F, 0.5F},      {SeverityFilter::All, 0.95F, 0.95F},
        {SeverityFilter::Medium, 0.5F, 0.5F},   {SeverityFilter::High, 0.5F, 0.93F},
        {SeverityFilter::High, 0.95F, 0.95F},   {SeverityFilter::Critical, 0.5F, 0.98F},
        {SeverityFilter::Critical, kNaN, 0.98F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effective_floor(c.threshold, severity_floor(c.filter, c.threshold)), c.effective) << c.threshold;
    }
    // NaN is unequal to itself, so this result needs isnan and can't join the table.
    EXPECT_TRUE(std::isnan(effective_floor(kNaN, severity_floor(SeverityFilter::Medium, kNaN))));
}

TEST(DuplicateSuggestion, KeepsTheNewerCopyOnlyWhenTheyAreMoreThanAMinuteApart) {
    using namespace std::chrono;
    const time::UtcTime now = sys_days{2025y / 3 / 10} + 12h;
    const std::string a = "alpha";
    const std::string b = "beta";
    const std::string review = "Review both \u2014 similar modification time";
    struct Case {
        std::optional<time::UtcTime> a_time, b_time;
        std::string expected;
    };
    // The gap counts in whole seconds: 60.999 s still asks for a review, 61 s does not. Ages are
    // whole days rounded down, so 47 h gives 1 and 71 h gives 2, and a time in the future counts
    // as 0 days.
    const Case cases[] = {
        {now, now - 60s - 999ms, review},
        {now, now - 61s, "Keep alpha (modified 0 days ago), review beta (modified 0 days ago)"},
        {now - 48h, now - 1s, "Keep beta (modified 0 days ago), review alpha (modified 2 days ago)"},
        {now - 47h, now - 71h, "Keep alpha (modified 1 days ago), review beta (modified 2 days ago)"},
        {now + 24h, now - 24h, "Keep alpha (modified 0 days ago), review beta (modified 1 days ago)"},
        {std::nullopt, now - 48h, review},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(duplicate_suggestion({a, c.a_time}, {b, c.b_time}, now), c.expected);
    }
}

}  // namespace
}  // namespace plumewise::core::analysis
