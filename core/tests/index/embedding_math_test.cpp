#include "plumewise/core/index/embedding_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace plumewise::core::index {
namespace {

TEST(CosineSimilarity, ScoresInFloatsAndGivesZeroWhereNoAngleExists) {
    struct Case {
        std::vector<float> a, b;
        float expected;
    };
    const Case cases[] = {
        {{1, 0}, {5, 0}, 1.0F},
        {{1, 0}, {0, 3}, 0.0F},
        {{1, 0}, {-2, 0}, -1.0F},
        {{1, 1}, {1, 0}, 1.0F / (std::sqrt(2.0F) * std::sqrt(1.0F))},
        {{1, 2}, {1, 2, 3}, 0.0F},
        {{}, {}, 0.0F},
        {{0, 0}, {1, 1}, 0.0F},
        {{1, 1}, {0, 0}, 0.0F},
        // Rounded in floats and not clamped: a vector with itself can score just above 1.
        {{0.1F, 0.1F, 0.1F}, {0.1F, 0.1F, 0.1F}, 1.00000012F},
    };
    for (const Case& c : cases) EXPECT_EQ(cosine_similarity(c.a, c.b), c.expected);
    const std::vector<float> not_a_number{std::nanf(""), 1};
    EXPECT_TRUE(std::isnan(cosine_similarity(not_a_number, std::vector<float>{1, 1})));
}

TEST(NormalizeEmbedding, ScalesToUnitLengthUnlessTheNormIsTiny) {
    std::vector<float> values{3, 4};
    normalize_embedding(values);
    EXPECT_EQ(values, (std::vector<float>{0.6F, 0.8F}));

    for (std::vector<float> unchanged : {std::vector<float>{}, std::vector<float>{0, 0}, std::vector<float>{1e-11F}}) {
        const std::vector<float> before = unchanged;
        normalize_embedding(unchanged);
        EXPECT_EQ(unchanged, before);
    }
    std::vector<float> small{1e-9F, 0};
    normalize_embedding(small);
    EXPECT_FLOAT_EQ(small[0], 1.0F);
}

}  // namespace
}  // namespace plumewise::core::index
