/*
 * Checks the bytes utf16le_with_bom makes of UTF-8: the mark FF FE, even for empty text, then each
 * code unit with its low byte first.
 */
#include "plumewise/foundation/text/utf16.hpp"

#include <string>

#include <gtest/gtest.h>

namespace plumewise::foundation::text {
namespace {

using namespace std::string_literals;

TEST(Utf16, LittleEndianAfterTheByteOrderMark) {
    struct Case {
        std::string utf8;
        std::string bytes;
    };
    // The s suffix keeps the NUL bytes. U+1F600 less 0x10000 is 0xF600, which splits into D83D and
    // DE00.
    const Case cases[] = {
        {"", "\xFF\xFE"s},
        {"A<", "\xFF\xFE" "A\0<\0"s},
        {"\xC3\xA9\xE2\x82\xAC", "\xFF\xFE\xE9\0\xAC\x20"s},             // é €: two bytes each
        {"\xF0\x9F\x98\x80", "\xFF\xFE\x3D\xD8\x00\xDE"s},                 // U+1F600: a surrogate pair
        {"a\xFF", "\xFF\xFE" "a\0\xFD\xFF"s},                              // ill-formed: U+FFFD
    };
    for (const Case& c : cases) EXPECT_EQ(utf16le_with_bom(c.utf8), c.bytes) << c.utf8;
}

}  // namespace
}  // namespace plumewise::foundation::text
