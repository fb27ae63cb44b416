/*
 * Checks UTF-8 validation, the trimming of Unicode white space, and the conversion of paths to
 * UTF-8, with a few ASCII case comparisons beside it.
 */
#include "plumewise/core/unicode_text.hpp"

#include <gtest/gtest.h>

namespace plumewise::core {
namespace {

TEST(IsValidUtf8, RefusesMalformedAndOverlongForms) {
    for (std::string_view good : {"", "ascii", "café", "日本", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(is_valid_utf8(good)) << good;
    }
    // C0 AF and E0 80 AF are overlong forms of "/", ED A0 80 encodes a surrogate, F4 90 80 80 lies
    // past U+10FFFF, and C3 or E6 97 at the end are cut short.
    for (std::string_view bad :
         {"\xff", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "caf\xC3", "\x80", "\xE6\x97"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << ::testing::PrintToString(std::string(bad));
    }
}

TEST(TrimUnicodeWhiteSpace, TrimsUnicodeBlanksAtBothEnds) {
    EXPECT_EQ(trim_unicode_white_space("\u3000\t a b\u00A0\n"), "a b");
    EXPECT_EQ(trim_unicode_white_space("\u2003"), "");
    // An invalid byte counts as text and stays.
    EXPECT_EQ(trim_unicode_white_space(" x\xff "), "x\xff");
    EXPECT_EQ(trim_unicode_white_space("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
}

TEST(PathToUtf8, RefusesPathsThatAreNotUtf8) {
    EXPECT_EQ(path_to_utf8("a/é"), "a/é");
    EXPECT_THROW(path_to_utf8("a/\xff"), SerializeError);
    EXPECT_TRUE(equals_ascii_lower("LaTeSt", "latest"));
    EXPECT_FALSE(equals_ascii_lower("latest ", "latest"));
}

}  // namespace
}  // namespace plumewise::core
