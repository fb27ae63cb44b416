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

// Short messages are hashed in process and long ones by the library: both give the known digests
// at every length where the padding takes another block, and on either side of the limit.
TEST(Sha256, ShortAndLongMessagesGiveTheKnownDigests) {
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {1, "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
        {55, "463eb28e72f82e0a96c0a4cc53690c571281131f672aa229e0d45ae59b598b59"},
        {56, "da2ae4d6b36748f2a318f23e7ab1dfdf45acdc9d049bd80e59de82a60895f562"},
        {63, "29af2686fd53374a36b0846694cc342177e428d1647515f078784d69cdb9e488"},
        {64, "fdeab9acf3710362bd2658cdc9a29e8f9c757fcf9811603a8c447cd1d9151108"},
        {65, "4bfd2c8b6f1eec7a2afeb48b934ee4b2694182027e6d0fc075074f2fabb31781"},
        {119, "da18797ed7c3a777f0847f429724a2d8cd5138e6ed2895c3fa1a6d39d18f7ec6"},
        {120, "f52b23db1fbb6ded89ef42a23ce0c8922c45f25c50b568a93bf1c075420bbb7c"},
        {1000, "4e4c294b331f7a2099a379bec34b9f9fc03dc46ab465d998f4d683da53487e6d"},
        {1024, "2bce1ba628720664be4b9fdd77aae0678e5f0f3f02fc6ff641ec879094f6a404"},
        {1025, "bc0b6b10b89b9487a12fda2a8cc13194e7091c217aabf8b92846274026f4bcd0"},
    };
    for (const auto& [length, expected] : cases) {
        std::string message(length, '\0');
        for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<char>(i % 251);
        EXPECT_EQ(sha256_hex(message), expected) << length;
        EXPECT_EQ(hashed_in_pieces(message, {1, 63}), expected) << length;
    }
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
