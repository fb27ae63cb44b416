/*
 * Checks encode_base64 against the base64 program of coreutils and against fixed texts, and
 * decode_base64 against a table of accepted and refused texts. The encoder writes the standard
 * alphabet with padding; the decoder also takes the URL alphabet and missing padding, and gives
 * nullopt for what it refuses.
 */
#include "plumewise/foundation/text/base64.hpp"

#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::foundation::text {
namespace {

// What coreutils writes for the same bytes, without line breaks.
std::string coreutils_base64(const std::string& bytes) {
    // The bytes go through a file, so a NUL among them reaches the program unchanged.
    testing::ScratchDir dir;
    const auto file = dir.write("bytes", bytes);
    const testing::ProgramResult result = testing::run_program({.argv = {"base64", "-w0", file.string()}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
}

TEST(Base64, AgreesWithCoreutils) {
    // The length is given because the literal would otherwise end at its leading NUL.
    EXPECT_EQ(encode_base64(std::string("\x00\xff", 2)), "AP8=");
    for (const std::string bytes : {"", "f", "fo", "foo", "foob", "fooba"}) {
        EXPECT_EQ(encode_base64(bytes), coreutils_base64(bytes)) << bytes.size();
    }
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string large(1 << 20, '\0');
    for (char& c : large) c = static_cast<char>(random());
    EXPECT_EQ(encode_base64(large), coreutils_base64(large));
}

TEST(Base64, ReadsEitherAlphabetWithOrWithoutPadding) {
    // These 24 bits split into the values 62, 63, 62, 63, the two symbols in which the alphabets
    // differ.
    const std::string high_bytes = "\xfb\xff\xbf";
    // Left-over bits have to be zero: g is 100000, so Zm9vYg== reads as foob, while h is 100001
    // and its last four bits belong to no byte.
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

TEST(Base64, EncodesPaddedStandardThatReadsBack) {
    for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                     std::string("foob"), std::string("\xfb\xff\xbf\x00\x01", 5)}) {
        EXPECT_EQ(decode_base64(encode_base64(bytes)), bytes);
    }
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    EXPECT_EQ(encode_base64("\xfb\xff"), "+/8=");
}

}  // namespace
}  // namespace plumewise::foundation::text
