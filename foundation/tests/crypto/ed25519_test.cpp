/*
 * Checks Ed25519 signature verification against published vectors, then against altered copies of
 * them. The vectors are decoded from hex into raw bytes once, when the program starts, and shared
 * by both tests. One test changes content while keeping key and signature lengths, the other
 * changes those lengths.
 */
#include "plumewise/foundation/crypto/ed25519.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plumewise::foundation::crypto {
namespace {

// Takes two digits at a time, so "af82" becomes the bytes AF and 82. A last digit without a
// partner is ignored, and std::stoi throws when a pair does not begin with a hex digit.
std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
    }
    return bytes;
}

// Holds raw bytes, not hex: 32 for the key and 64 for the signature.
struct Vector {
    const char* name;
    std::string public_key;
    std::string message;
    std::string signature;
};

// The first three test vectors of RFC 8032, section 7.1.
const Vector kVectors[] = {
    {"empty message", from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), "",
     from_hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f059"
              "5bbe24655141438e7a100b")},
    {"one byte", from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"), from_hex("72"),
     from_hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4"
              "302aeeb00d291612bb0c00")},
    {"two bytes", from_hex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"), from_hex("af82"),
     from_hex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e971"
              "6ed28dc027beceea1ec40a")},
};

// Bits count from the lowest of the first byte: bit 300 is in byte 300 / 8 = 37, at position 300 %
// 8 = 4, so the mask is 16. The argument is a copy, so the shared vector stays intact.
std::string with_bit_flipped(std::string bytes, std::size_t bit) {
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    return bytes;
}

TEST(Ed25519, TheRfcVectorsVerifyAndFailAfterOneFlippedBit) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.name);
        EXPECT_TRUE(verify_ed25519(v.public_key, v.message, v.signature));
        // Bit 3 falls in the first 32 bytes of the signature and bit 300 in the last 32, so both
        // of its halves are shown to matter.
        EXPECT_FALSE(verify_ed25519(v.public_key, v.message, with_bit_flipped(v.signature, 3)));
        EXPECT_FALSE(verify_ed25519(v.public_key, v.message, with_bit_flipped(v.signature, 300)));
        EXPECT_FALSE(verify_ed25519(with_bit_flipped(v.public_key, 7), v.message, v.signature));
        EXPECT_FALSE(verify_ed25519(v.public_key, v.message + "x", v.signature));
    }
}

// One byte too few and one too many must give false, not an exception or a read past the end.
TEST(Ed25519, KeysAndSignaturesOfAnotherLengthNeverVerify) {
    const Vector& v = kVectors[1];
    EXPECT_FALSE(verify_ed25519(v.public_key.substr(0, 31), v.message, v.signature));
    EXPECT_FALSE(verify_ed25519(v.public_key + "x", v.message, v.signature));
    EXPECT_FALSE(verify_ed25519(v.public_key, v.message, v.signature.substr(0, 63)));
    EXPECT_FALSE(verify_ed25519(v.public_key, v.message, v.signature + "x"));
    EXPECT_FALSE(verify_ed25519(std::string(32, '\0'), v.message, v.signature));
}

}  // namespace
}  // namespace plumewise::foundation::crypto
