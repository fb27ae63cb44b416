/*
 * Writes texts with append_counted_text and reads them back through one CountedTextReader, then
 * gives readers broken input. A reader moves along its buffer, so the calls must come in the order
 * in which the parts were written.
 */
#include "plumewise/foundation/text/counted_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plumewise::foundation::text {
namespace {

TEST(CountedText, ReadsBackAnyBytesBetweenWordsAndNumbers) {
    // The explicit length 8 keeps the whole of "nul\0byte"; built from the bare pointer, the
    // string would end at the NUL.
    const std::vector<std::string> texts = {"", "plain", "a\nb", "12 x\n", std::string("nul\0byte", 8), "caf\xC3\xA9"};
    std::string file = "header\n";
    for (const std::string& text : texts) {
        file += "n 7\n";
        append_counted_text(file, text);
    }
    CountedTextReader reader(file);
    ASSERT_TRUE(reader.literal("header\n"));
    for (const std::string& expected : texts) {
        std::uint64_t number = 0;
        std::string read;
        // The && reads word, number and text in file order and stops at the first failure.
        ASSERT_TRUE(reader.literal("n ") && reader.number(number, '\n') && reader.text(read)) << expected;
        EXPECT_EQ(number, 7U);
        EXPECT_EQ(read, expected);
    }
    EXPECT_TRUE(reader.at_end());
}

TEST(CountedText, RefusesLengthsAndNumbersThatDoNotFit) {
    const std::vector<std::string> broken = {
        "5 abc\n",        // the length runs past the end
        "3 abcd\n",       // no newline where the length ends
        "3 abc",          // nor at the very end
        "x abc\n",        // no length
        "3abc\n",         // no blank after it
        "-1 a\n",         // a negative length
        "99999999999999999999 a\n",  // beyond any size
    };
    for (const std::string& text : broken) {
        CountedTextReader reader(text);
        std::string read;
        EXPECT_FALSE(reader.text(read)) << text;
    }
    std::uint8_t small = 0;
    CountedTextReader too_big("300 ");
    // 300 is above 255, the most a std::uint8_t holds, so well-formed digits are still refused.
    EXPECT_FALSE(too_big.number(small, ' '));
    CountedTextReader wrong_end("3;");
    EXPECT_FALSE(wrong_end.number(small, ' '));
    CountedTextReader literal("abc");
    // A refused literal consumes nothing: the same reader then matches "abc".
    EXPECT_FALSE(literal.literal("abd"));
    EXPECT_TRUE(literal.literal("abc"));
}

}  // namespace
}  // namespace plumewise::foundation::text
