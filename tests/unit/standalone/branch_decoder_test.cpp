/*
 * Checks the branch classifier on all 64 six-bit opcodes against a rule spelled out in the test,
 * then on bytes with higher bits set.
 */
#include "core/standalone/branch_decoder.h"

#include <gtest/gtest.h>

using namespace coresim::ooo;

TEST(BranchDecoder, EveryOpcode) {
  for (unsigned op = 0; op < 64; ++op) {
    SCOPED_TRACE(op);
    const bool uncond = op == 0x1a || op == 0x30 || op == 0x34;
    const bool cond = op >= 0x30 && !uncond;  // 0x31-0x33 and 0x35-0x3f
    EXPECT_EQ(branch_decoder<>::classify(static_cast<uint8_t>(op)),
              (branch_kind{.cond_branch = cond, .uncond_branch = uncond}));
  }
}

TEST(BranchDecoder, TakesOpcodeBitsOnly) {
  // Bits above the six opcode bits do not reach the classifier.
  EXPECT_EQ(branch_decoder<>::classify(0x40 | 0x39), (branch_kind{true, false}));
  EXPECT_EQ(branch_decoder<>::classify(0xc0 | 0x1a), (branch_kind{false, true}));
  // Evaluated at compile time, so classify must stay usable in constant expressions.
  static_assert(branch_decoder<small_tables_config>::classify(0x3d).cond_branch);
}
