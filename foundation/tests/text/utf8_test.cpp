/*
 * Runs the UTF-8 helpers over tables of well-formed and broken bytes. Validation refuses a broken
 * text and to_utf8_lossy puts U+FFFD into it, while counting, trimming and lower-casing accept it
 * and leave the broken bytes in place. The checks share no state, so a row can be added or changed
 * alone.
 */
#include "plumewise/foundation/text/utf8.hpp"
#include "plumewise/foundation/text/full_lower_case.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace plumewise::foundation::text {
namespace {

struct Utf8Case {
    const char* name;
    std::string text;
    bool valid;
    std::string lossy;
};

TEST(Utf8, ValidatesAndReplacesIllFormedSequences) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // A sequence that begins well but is cut short gets one U+FFFD, as E2 82 does at the end.
    // Where the second byte can never follow the first, each byte gets its own: ED A0 80 would be
    // a surrogate and gives three.
    const Utf8Case cases[] = {
        {"ascii", "a = 1", true, "a = 1"},
        {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
        {"stray continuation", "a\x80z", false, "a" + r + "z"},
        {"overlong slash", "\xC0\xAF", false, r + r},
        {"overlong three bytes", "\xE0\x80\xAF", false, r + r + r},
        {"surrogate", "\xED\xA0\x80", false, r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, r + r + r + r},
        {"truncated at end", "ok\xE2\x82", false, "ok" + r},
        {"truncated before ascii", "\xF0\x9F\x98z", false, r + "z"},
        {"latin-1 byte", "caf\xE9", false, "caf" + r},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
        EXPECT_EQ(to_utf8_lossy(c.text), c.lossy) << c.name;
    }
}

TEST(IsValidUtf8, RefusesMalformedAndOverlongForms) {
    for (std::string_view good : {"", "ascii", "café", "日本", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(is_valid_utf8(good)) << good;
    }
    for (std::string_view bad :
         {"\xff", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "caf\xC3", "\x80", "\xE6\x97"}) {
        // PrintToString escapes the bytes, so a failure message stays readable.
        EXPECT_FALSE(is_valid_utf8(bad)) << ::testing::PrintToString(std::string(bad));
    }
}

// Long runs of ASCII are checked a word at a time: a sequence at any offset within or after
// such a run is still looked at.
TEST(IsValidUtf8, LooksAtEverySequenceAmongLongAsciiRuns) {
    const std::string ascii(24, 'a');
    // Positions 0 to 24 bring up each offset within an eight-byte word at least three times, with
    // the sequence first in the text at 0 and last at 24.
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        const std::string before = ascii.substr(0, at);
        const std::string after = ascii.substr(at);
        EXPECT_TRUE(is_valid_utf8(before + "\xC3\xA9" + after)) << at;
        EXPECT_FALSE(is_valid_utf8(before + "\xFF" + after)) << at;
        EXPECT_FALSE(is_valid_utf8(before + "\xE6\x97" + after)) << at;
        // Here the third byte is missing because the text ends; in the check above an ASCII letter
        // stands in its place until `at` reaches 24.
        EXPECT_FALSE(is_valid_utf8(before + "\xE6\x97")) << at;
    }
}

TEST(CountCharacters, CountsCodePointsAndEachIllFormedByteOnce) {
    // In "\xC3(" the lead byte without its continuation is one character and does not swallow the
    // "(", so the count is 2.
    const std::vector<std::tuple<std::string_view, std::size_t, std::string_view>> cases = {
        // text, its characters, its first two characters
        {"", 0, ""},
        {"abc", 3, "ab"},
        {"\xC3\xA9t\xC3\xA9", 3, "\xC3\xA9t"},
        {"\xE2\x80\x94x", 2, "\xE2\x80\x94x"},
        {"\xFF\xC3", 2, "\xFF\xC3"},
        {"\xC3(", 2, "\xC3("},
    };
    for (const auto& [text, characters, first_two] : cases) {
        EXPECT_EQ(count_characters(text), characters) << text;
        EXPECT_EQ(leading_characters(text, 2), first_two) << text;
    }
}

TEST(TrimUnicodeWhiteSpace, TrimsUnicodeBlanksAtBothEnds) {
    // U+3000 takes three bytes and U+00A0 two, so trimming has to remove whole sequences at either
    // end, not single bytes.
    EXPECT_EQ(trim_unicode_white_space("\u3000\t a b\u00A0\n"), "a b");
    EXPECT_EQ(trim_unicode_white_space("\u2003"), "");
    EXPECT_EQ(trim_unicode_white_space(" x\xff "), "x\xff");
    EXPECT_EQ(trim_unicode_white_space("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
}

TEST(TrimAsciiWhiteSpace, TrimsOnlyAsciiBlanks) {
    EXPECT_EQ(trim_ascii_white_space(" \t\v\f\r\na b\n "), "a b");
    EXPECT_EQ(trim_ascii_white_space(" \t "), "");
    // A no-break space (UTF-8 C2 A0) and a lone 0xA0 byte are not ASCII white space.
    EXPECT_EQ(trim_ascii_white_space("\u00A0x\xA0"), "\u00A0x\xA0");
}

TEST(Utf8Widths, CountCharactersAndCutOnlyBetweenThem) {
    // Three letters, é, the blank, 日 and the emoji make 7, although the last three non-ASCII
    // characters take 2, 3 and 4 bytes.
    EXPECT_EQ(count_characters("caf\u00E9 \u65E5\U0001F600"), 7u);
    EXPECT_EQ(count_characters("a\xff\xfe"), 3u);

    const std::string text = "ab\u00E9\u65E5";  // a b é(2 bytes) 日(3 bytes)
    // Characters start at 0, 1, 2 and 4, and the text ends at 7. Offset 3 lies inside é and falls
    // back to 2, offsets 5 and 6 lie inside 日 and fall back to 4, and 8 is past the end and gives
    // the length.
    const std::size_t expected[] = {0, 1, 2, 2, 4, 4, 4, 7, 7};
    for (std::size_t at = 0; at < std::size(expected); ++at) {
        EXPECT_EQ(floor_char_boundary(text, at), expected[at]) << at;
    }
}

TEST(LowerCase, TheFullMappingDiffersOnlyAtTheDottedCapitalI) {
    struct Case {
        std::string text, simple, full;
    };
    const std::vector<Case> cases = {
        {"ABC \xC3\x84", "abc \xC3\xA4", "abc \xC3\xA4"},   // A with diaeresis
        {"\xE2\x84\xAA", "k", "k"},                           // Kelvin sign
        {"L\xC4\xB0M", "lim", "li\xCC\x87m"},                 // dotted capital I
        {"x\xFFY", "x\xFFy", "x\xFFy"},                       // ill-formed bytes kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_lower_unicode(c.text), c.simple) << c.text;
        EXPECT_EQ(to_lower_unicode_full(c.text), c.full) << c.text;
    }
}

TEST(AsciiCase, ComparesAsciiLettersWithoutCaseAndEveryOtherByteAsItIs) {
    struct Case {
        std::string a, b;
        bool equal, less;
    };
    // A text that is a prefix of the other sorts first, as "Accept" does before "accept-encoding".
    const std::vector<Case> cases = {
        {"Content-Length", "content-length", true, false},
        {"LOCALHOST", "localhost", true, false},
        {"gzip", "gzi", false, false},
        {"Accept", "accept-encoding", false, true},
        {"[", "Z", false, true},  // '[' sorts after 'Z' but before 'z': lower-casing decides
        {"\xC3\x84", "\xC3\xA4", false, true},  // non-ASCII letters are bytes, not letters
        {"", "", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(less_ignoring_ascii_case(c.a, c.b), c.less) << c.a << " " << c.b;
        // Equal texts must be less in neither order; otherwise an ordered container would keep
        // "LOCALHOST" and "localhost" as two keys.
        EXPECT_FALSE(c.equal && less_ignoring_ascii_case(c.b, c.a)) << c.a << " " << c.b;
    }
}

}  // namespace
}  // namespace plumewise::foundation::text
