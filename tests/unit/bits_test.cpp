/*
 * Checks bit-field extraction, masks, sign extension and exact logarithms, including full-width
 * cases where shifting by 64 would be undefined.
 */
#include "sim/bits.h"

#include <gtest/gtest.h>

using namespace coresim;

TEST(Bits, FieldsMasksAndSignExtension) {
  EXPECT_EQ(bits(0x47ff041fu, 31, 26), 0x11u);
  EXPECT_EQ(bits(0x47ff041fu, 11, 5), 0x20u);
  EXPECT_EQ(bits(~0ull, 63, 0), ~0ull);
  EXPECT_EQ(mask(64), ~0ull);
  EXPECT_EQ(mask(0), 0u);
  // Bit 20 is the sign here: 0x1fffff is -1, 0x0fffff stays positive.
  EXPECT_EQ(sext(0x1fffff, 21), ~0ull);
  EXPECT_EQ(sext(0x0fffff, 21), 0x0fffffu);
  EXPECT_EQ(sext(0x8000, 16), 0xffffffffffff8000ull);
  EXPECT_EQ(log2_exact(256), 8u);
  EXPECT_EQ(log2_exact(8), 3u);
  EXPECT_EQ(log2_exact(1), 0u);
}
