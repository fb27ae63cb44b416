/*
 * Checks that random UUIDs differ and carry the version 4 marks, and that the text and number
 * forms agree on byte order.
 */
#include "plumewise/foundation/platform/random_uuid.hpp"

#include <regex>

#include <gtest/gtest.h>

namespace plumewise::foundation::platform {
namespace {

TEST(RandomUuid, IsAVersionFourUuidInItsThreeForms) {
    const Uuid first = random_uuid();
    EXPECT_NE(first, random_uuid());
    EXPECT_TRUE(std::regex_match(first.hyphenated(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first.hyphenated();

    Uuid fixed;
    // 17 is 0x11, so byte i repeats its own hex digit: 1 gives 11 and 15 gives ff, the largest
    // that fits.
    for (std::size_t i = 0; i < fixed.bytes.size(); ++i) fixed.bytes[i] = static_cast<std::uint8_t>(i * 17);
    EXPECT_EQ(fixed.hyphenated(), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(fixed.hex(), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(fixed.low_bits(), 0x8899aabbccddeeffULL);
}

}  // namespace
}  // namespace plumewise::foundation::platform
