/*
 * Checks how embeddings are written as JSON arrays of floats and read back, and how a similarity
 * is computed straight from the text. Writing uses the shortest text that restores each float, so
 * a round trip must lose nothing. The reader is compared with std::from_chars, and the direct
 * similarity with cosine_similarity over the values read. Where rounding matters, the comparisons
 * are made on the bits.
 */
#include "index/embedding_json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "../model/service_error_text.hpp"
#include "plumewise/core/index/embedding_math.hpp"
#include "plumewise/foundation/text/float_text.hpp"

namespace plumewise::core::index {
namespace {

TEST(ShortestFloatText, WritesTheShortestTextThatReadsBackAsTheSameFloat) {
    // 16777217 is 2^24 + 1, which a float cannot hold, so the literal itself already rounds to
    // 16777216. Negative zero must keep its sign.
    const std::pair<float, const char*> cases[] = {
        {0.88F, "0.88"},        {1.0F, "1"},          {-0.0F, "-0"},
        {1e-5F, "1e-05"},       {0.1F + 0.2F, "0.3"}, {16777217.0F, "16777216"},
        {3.4028235e38F, "3.4028235e+38"}, {1e-45F, "1e-45"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(foundation::text::shortest_float_text(value), text) << text;
}

TEST(EmbeddingJson, WritesAndReadsBackEveryFiniteFloatExactly) {
    const std::vector<float> values{0.1F, -1.0F, 1e-5F, 3.4028235e38F, std::numeric_limits<float>::denorm_min(),
                                    0.33333334F};
    EXPECT_EQ(embedding_to_json(values), "[0.1,-1,1e-05,3.4028235e+38,1e-45,0.33333334]");
    EXPECT_EQ(embedding_from_json(embedding_to_json(values)), values);
    EXPECT_EQ(embedding_to_json({}), "[]");
    // JSON has no form for infinity, so writing fails, and the message gives the position of the
    // value, counted from 0.
    EXPECT_EQ(test::service_error_text(
                  [] { embedding_to_json(std::vector<float>{1, std::numeric_limits<float>::infinity()}); }),
              "value 1 (inf) is not a finite number");
}

TEST(EmbeddingJson, ReadsJsonArraysOfNumbersOnly) {
    EXPECT_EQ(embedding_from_json(" [ 0.5 ,\n-2E1 , 7 ] "), (std::vector<float>{0.5F, -20.0F, 7.0F}));
    EXPECT_EQ(embedding_from_json("[]"), std::vector<float>{});
    EXPECT_EQ(embedding_from_json("[0.30000000000000004]"), std::vector<float>{0.3F});

    // Several of these, such as "[inf]", "[nan]" and "[-.5]", are texts std::from_chars would
    // accept, so the reader has to apply JSON's limits itself.
    for (const char* bad : {"", "1", "[", "[1", "[1,]", "[,1]", "[1 2]", "[null]", "[\"1\"]", "[inf]", "[nan]",
                            "[+1]", "[-inf]", "[-nan]", "[-infinity]", "[-.5]", "[-]", "[1e39]", "[1] x", "{}"}) {
        EXPECT_THROW(embedding_from_json(bad), ServiceError) << bad;
    }
    // Offsets count from 0 and blanks are included: in "[1 2]" the 2 stands at offset 3. A number
    // out of range is reported at its first character.
    const std::pair<const char*, const char*> refusals[] = {
        {"", "expected '[' at offset 0 of the embedding"},
        {"[1,null]", "expected a number at offset 3 of the embedding"},
        {"[1e39]", "number out of range of a 32-bit float at offset 1 of the embedding"},
        {"[1 2]", "expected ']' at offset 3 of the embedding"},
        {"[1] x", "trailing characters at offset 4 of the embedding"},
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(test::service_error_text([&] { embedding_from_json(refusal.first); }), refusal.second) << refusal.first;
    }
}

TEST(EmbeddingJson, ScoresWhileReadingAsCosineSimilarityScoresTheReadValues) {
    const std::vector<float> query{0.25F, -0.5F, 0.125F};
    for (const char* text : {"[0.1, 0.2, 0.3]", "[-0.25,0.5,-0.125]", "[0,0,0]", "[0.1,0.2]", "[0.1,0.2,0.3,0.4]", "[]",
                             "[1e-05, 3.4028235e+38, 0.33333334]"}) {
        // Bits are compared because == takes 0 and -0 as equal and NaN as unequal to itself. The
        // texts include a zero vector, an empty one and lengths that differ from the query's.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(embedding_json_similarity(text, query)),
                  std::bit_cast<std::uint32_t>(cosine_similarity(query, embedding_from_json(text))))
            << text;
    }
    EXPECT_THROW(embedding_json_similarity("[0.1, x, 0.3]", query), ServiceError);
}

// What std::from_chars reads from each number of a text of numbers separated by ", ".
std::vector<float> read_each_with_from_chars(const std::vector<std::string>& numbers) {
    std::vector<float> values;
    for (const std::string& number : numbers) {
        float value = 0;
        const std::from_chars_result read = std::from_chars(number.data(), number.data() + number.size(), value);
        // The whole text must be consumed, or the expected value would belong to only a part of
        // the number.
        EXPECT_EQ(read.ptr, number.data() + number.size()) << number;
        values.push_back(value);
    }
    return values;
}

std::string as_array(const std::vector<std::string>& numbers) {
    std::string text = "[";
    for (const std::string& number : numbers) text += (text.size() > 1 ? ", " : "") + number;
    return text + "]";
}

// The reader takes most numbers by a fast path of its own, which must agree with
// std::from_chars to the last bit, and hand every other number to it.
TEST(EmbeddingJson, ReadsEveryNumberAsStdFromCharsDoes) {
    // 1.0000000596046448 lies just above the midpoint of 1 and the next float. Rounded to double
    // first it becomes that midpoint, and then rounds to 1, whereas a direct reading gives the
    // next float.
    std::vector<std::string> numbers{
        "0", "-0", "0.0", "007", "1e5", "1E+05", "1e-05", "-2.5e0", "0.000000000000000000001", "1e-22", "1e22",
        "9007199254740993", "9007199254740992.5", "123456789012345678901234", "0.12345678901234567",
        "1.17549435e-38", "1e-45", "3.4028235e+38", "1e0001", "1e00001", "16777217", "1.0000000596046448",
        "1.00000005960464477539062", "0.3000000119209290", "4.5e15", "45e14",
    };
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> component(-1.0F, 1.0F);
    // 0x7F7FFFFF is the largest finite float, so these bits never form an infinity, a NaN or a
    // negative number.
    std::uniform_int_distribution<std::uint32_t> bits(0, 0x7F7FFFFF);
    for (int i = 0; i < 20000; ++i) {
        // Shortest texts of embedding-like and of arbitrary floats, and texts that fall on or
        // right beside the midpoint of two floats, where a reading may round twice.
        numbers.push_back(foundation::text::shortest_float_text(component(generator)));
        const float value = std::bit_cast<float>(bits(generator));
        numbers.push_back(foundation::text::shortest_float_text(value));
        // Stepping towards 2e38 goes down from larger values, so the neighbour is never infinite.
        // A double holds the midpoint of two neighbouring floats exactly.
        const double midpoint = (static_cast<double>(value) + std::nextafter(value, 2e38F)) / 2;
        char text[40];
        // 17 digits are enough to restore the double, while 9 or 12 usually land slightly to one
        // side of the midpoint.
        for (const int digits : {9, 12, 17}) {
            std::snprintf(text, sizeof text, "%.*g", digits, midpoint);
            numbers.emplace_back(text);
        }
    }
    const std::vector<float> expected = read_each_with_from_chars(numbers);
    const std::vector<float> read = embedding_from_json(as_array(numbers));
    // Stops the test on a mismatch, as the loop indexes both vectors by the same i.
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read[i]), std::bit_cast<std::uint32_t>(expected[i])) << numbers[i];
    }
    // A number the fast path declines is read, and refused, as before.
    for (const char* bad : {"[1.5e, 0.25, 0.25, 0.25]", "[1e39, 0.25, 0.25, 0.25]", "[0.25e-99999, 0.5, 0.5]"}) {
        EXPECT_THROW(embedding_from_json(bad), ServiceError) << bad;
    }
}

}  // namespace
}  // namespace plumewise::core::index
