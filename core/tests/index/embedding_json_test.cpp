#include "index/embedding_json.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "plumewise/core/model/float_text.hpp"

namespace plumewise::core::index {
namespace {

TEST(ShortestFloatText, WritesTheShortestTextThatReadsBackAsTheSameFloat) {
    const std::pair<float, const char*> cases[] = {
        {0.88F, "0.88"},        {1.0F, "1"},          {-0.0F, "-0"},
        {1e-5F, "1e-05"},       {0.1F + 0.2F, "0.3"}, {16777217.0F, "16777216"},
        {3.4028235e38F, "3.4028235e+38"}, {1e-45F, "1e-45"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(shortest_float_text(value), text) << text;
}

TEST(EmbeddingJson, WritesAndReadsBackEveryFiniteFloatExactly) {
    const std::vector<float> values{0.1F, -1.0F, 1e-5F, 3.4028235e38F, std::numeric_limits<float>::denorm_min(),
                                    0.33333334F};
    EXPECT_EQ(embedding_to_json(values), "[0.1,-1,1e-05,3.4028235e+38,1e-45,0.33333334]");
    EXPECT_EQ(embedding_from_json(embedding_to_json(values)), values);
    EXPECT_EQ(embedding_to_json({}), "[]");
    EXPECT_THROW(embedding_to_json(std::vector<float>{1, std::numeric_limits<float>::infinity()}), EmbeddingJsonError);
}

TEST(EmbeddingJson, ReadsJsonArraysOfNumbersOnly) {
    EXPECT_EQ(embedding_from_json(" [ 0.5 ,\n-2E1 , 7 ] "), (std::vector<float>{0.5F, -20.0F, 7.0F}));
    EXPECT_EQ(embedding_from_json("[]"), std::vector<float>{});
    EXPECT_EQ(embedding_from_json("[0.30000000000000004]"), std::vector<float>{0.3F});

    for (const char* bad : {"", "1", "[", "[1", "[1,]", "[,1]", "[1 2]", "[null]", "[\"1\"]", "[inf]", "[nan]",
                            "[+1]", "[-inf]", "[-nan]", "[-infinity]", "[-.5]", "[-]", "[1e39]", "[1] x", "{}"}) {
        EXPECT_THROW(embedding_from_json(bad), EmbeddingJsonError) << bad;
    }
}

}  // namespace
}  // namespace plumewise::core::index
