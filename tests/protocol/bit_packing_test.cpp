/*
 * Pins down where the numbers 1 to 20 sit in three packed bytes: 1 to 4 in the low half of the
 * first, 5 to 12 in the second, 13 to 20 in the third, lowest bit first.
 */
#include "protocol/bit_packing.hpp"

#include <gtest/gtest.h>

namespace kelvra {
namespace {

TEST(BitPacking, PositionsOfTheTwentyNumbers) {
  struct Case {
    int n;
    int byte;
    std::uint8_t mask;
  };
  const Case cases[] = {{1, 0, 0x01},  {4, 0, 0x08},  {5, 1, 0x01},  {12, 1, 0x80},
                        {13, 2, 0x01}, {19, 2, 0x40}, {20, 2, 0x80}, {7, 1, 0x04}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(bit_position(c.n).byte, c.byte);
    EXPECT_EQ(bit_position(c.n).mask, c.mask);
  }
}

TEST(BitPacking, EveryNumberHasItsOwnBitAndBitsFourToSevenOfTheFirstByteBelongToNone) {
  PackedBits all{};
  for (int n = 1; n <= kPoints; ++n) {
    PackedBits one{};
    set_packed_bit(one, n, true);
    // The bit must still be free before it is set in all, which proves that no two numbers share
    // one.
    EXPECT_EQ(one[0] & all[0], 0);
    EXPECT_EQ(one[1] & all[1], 0);
    EXPECT_EQ(one[2] & all[2], 0);
    set_packed_bit(all, n, true);
  }
  EXPECT_EQ(all, (PackedBits{0x0F, 0xFF, 0xFF}));
  EXPECT_EQ(kAllPoints, all);
}

TEST(BitPacking, ClearingOneBitLeavesTheOthers) {
  PackedBits bytes{0xFF, 0xFF, 0xFF};
  set_packed_bit(bytes, 3, false);
  // Number 3 has mask 0x04, and 0xFF without it is 0xFB.
  EXPECT_EQ(bytes, (PackedBits{0xFB, 0xFF, 0xFF}));
  EXPECT_FALSE(packed_bit(bytes, 3));
  EXPECT_TRUE(packed_bit(bytes, 4));
}

TEST(BitPacking, UnpackIgnoresTheHighNibbleOfTheFirstByte) {
  // 0xF1 holds number 1 plus four bits without a number; 0x80 in the last byte is number 20.
  const Flags20 flags = unpack_flags({0xF1, 0x00, 0x80});
  for (int n = 1; n <= kPoints; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(flags[n], (n == 1 || n == 20) ? 1 : 0);
  }
}

}  // namespace
}  // namespace kelvra
