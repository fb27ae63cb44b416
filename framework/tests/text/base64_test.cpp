/*
 * Checks base64 reading against a table of texts, then round trips and exact encodings. A refused
 * text gives an empty optional from decode_base64, while decode_base64_field throws an error that
 * carries the caller's name for the field.
 */
#include "plumewise/framework/text/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace plumewise::framework::text {
namespace {

TEST(Base64, ReadsEitherAlphabetWithOrWithoutPadding) {
    // These bytes split into the six-bit groups 62, 63, 62, 63, the two values that the alphabets
    // write differently.
    const std::string high_bytes = "\xfb\xff\xbf";
    // In "Zm9vYh==" the h is 33, binary 100001, and its last four bits belong to no byte; the g of
    // "Zm9vYg==" is 32 and leaves them zero.
    const struct {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},
        {"Zm9vYmFy", std::string("foobar")},
        {"Zm9vYg==", std::string("foob")},
        {"Zm9vYg", std::string("foob")},
        {"Zm9vYmE=", std::string("fooba")},
        {"Zm9vYmE", std::string("fooba")},
        {"+/+/", high_bytes},
        {"-_-_", high_bytes},
        {"-_-_+/+/", std::nullopt},  // one alphabet per text
        {"Zm9vYh==", std::nullopt},  // left-over bits
        {"Zm9vYmF=", std::nullopt},
        {"Zm9vY", std::nullopt},  // a lone symbol holds no byte
        {"Zm9vYg=", std::nullopt},
        {"Zm9vYg===", std::nullopt},
        {"Zm=9vYg=", std::nullopt},
        {"Zm9v Yg==", std::nullopt},
        {"!!!", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode_base64(c.text), c.bytes);
    }
}

TEST(Base64, EncodesPaddedStandardAndNamesTheRefusedField) {
    // The length 5 keeps the bytes from the embedded zero on, where a plain literal would end.
    for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                     std::string("foob"), std::string("\xfb\xff\xbf\x00\x01", 5)}) {
        EXPECT_EQ(decode_base64(encode_base64(bytes)), bytes);
    }
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    EXPECT_EQ(encode_base64("\xfb\xff"), "+/8=");
    try {
        decode_base64_field("!!!", "the public key of \"k1\"");
        FAIL() << "no error";
    } catch (const Base64Error& error) {
        EXPECT_STREQ(error.what(), "the public key of \"k1\" is not valid base64");
    }
}

}  // namespace
}  // namespace plumewise::framework::text
