#include "plumewise/foundation/containers/last_parse.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace plumewise::foundation::containers {
namespace {

TEST(LastParse, ParsesATextOnceAndAnyOtherTextAnew) {
    struct Step {
        std::string text;
        bool parses;  ///< whether the parser runs for this text
    };
    const std::vector<Step> steps = {
        {"a = 1", true}, {"a = 1", false}, {"a = 2", true}, {"a = 1", true}, {"a = 1", false}, {"", true},
    };
    LastParse<std::vector<std::string>> last;
    int parses = 0;
    for (const Step& step : steps) {
        const int before = parses;
        const std::vector<std::string> value = last.get(step.text, [&](std::string_view text) {
            ++parses;
            return std::vector<std::string>{std::string(text)};
        });
        EXPECT_EQ(value, std::vector<std::string>{step.text}) << step.text;
        EXPECT_EQ(parses - before, step.parses ? 1 : 0) << step.text;
    }
}

TEST(LastParse, HandsOutCopiesOrTheSharedResultAndKeepsNothingOfAFailedParse) {
    LastParse<std::vector<int>> last;
    int parses = 0;
    const auto parse = [&](std::string_view text) {
        ++parses;
        if (text == "bad") throw std::runtime_error("bad text");
        return std::vector<int>{static_cast<int>(text.size())};
    };
    std::vector<int> first = last.get("abc", parse);
    first.push_back(9);
    EXPECT_EQ(last.get("abc", parse), std::vector<int>{3});

    EXPECT_THROW(last.get("bad", parse), std::runtime_error);
    EXPECT_THROW(last.get("bad", parse), std::runtime_error);
    EXPECT_EQ(last.get("abc", parse), std::vector<int>{3});
    // Readers that change nothing share the one result.
    const std::shared_ptr<const std::vector<int>> shared = last.share("abc", parse);
    EXPECT_EQ(shared, last.share("abc", parse));
    EXPECT_EQ(*shared, std::vector<int>{3});
    EXPECT_EQ(parses, 3);
}

}  // namespace
}  // namespace plumewise::foundation::containers
