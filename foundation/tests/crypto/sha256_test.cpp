#include "plumewise/foundation/crypto/sha256.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plumewise::foundation::crypto {
namespace {

std::string hashed_in_pieces(const std::string& message, const std::vector<std::size_t>& piece_sizes) {
    Sha256 hash;
    std::size_t at = 0;
    for (std::size_t turn = 0; at < message.size(); ++turn) {
        const std::size_t size = std::min(piece_sizes[turn % piece_sizes.size()], message.size() - at);
        hash.update(std::string_view(message).substr(at, size));
        at += size;
    }
    return lower_hex(hash.finish());
}

// The published digest of a million 'a's, however the bytes are split: small pieces are gathered
// before they reach the library, large ones pass straight through, and the two interleave.
TEST(Sha256, AnySplitOfTheBytesGivesTheSameDigest) {
    const std::string million(1'000'000, 'a');
    const std::string expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    const std::vector<std::vector<std::size_t>> splits = {
        {1'000'000}, {1}, {7, 4089}, {4095, 1, 4096, 4097}, {3, 100'000, 1, 65'536}, {4096}};
    for (const auto& split : splits) EXPECT_EQ(hashed_in_pieces(million, split), expected) << split.size();
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, FramingIsBigEndianLengthThenBytes) {
    Sha256 framed;
    framed.update_length_prefixed("abc");
    framed.update_u64(0x0102030405060708ULL);
    EXPECT_EQ(lower_hex(framed.finish()),
              sha256_hex(std::string("\0\0\0\0\0\0\0\3abc\1\2\3\4\5\6\7\10", 19)));
}

}  // namespace
}  // namespace plumewise::foundation::crypto
