/*
 * Checks that shortest_decimal writes doubles with the fewest digits needed and never in exponent
 * form for the values listed.
 */
#include "plumewise/agents/skillopt/numbers/number_text.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::skillopt::numbers {
namespace {

TEST(ShortestDecimal, WritesPlainShortestDigitsAndNamesNonFiniteValues) {
    const double inf = std::numeric_limits<double>::infinity();
    // The large and small rows are the ones that would expose an exponent: 1e21 needs 22 digits,
    // 1e-7 seven decimals.
    const std::vector<std::pair<double, std::string>> cases = {
        {2.0, "2"},         {-0.5, "-0.5"},    {0.1, "0.1"},    {1.5, "1.5"},
        {1e21, "1000000000000000000000"},      {1e-7, "0.0000001"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},     {inf, "inf"}, {-inf, "-inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(shortest_decimal(value), text) << text;
}

}  // namespace
}  // namespace plumewise::agents::skillopt::numbers
