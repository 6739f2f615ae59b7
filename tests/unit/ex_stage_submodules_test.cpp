// The execute stage's building blocks on their own: ALU, branch condition,
// multiplier stage and the four-stage multiplier.
#include "core/ex_stage_submodules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace coresim;
using namespace coresim::ooo;

namespace {

// The ALU and the branch condition are checked as pure functions: a table of operands goes in and
// each result is compared at once. The multiplier and its single stage are clocked, so their tests
// feed inputs through rising_edge and read outputs() after the edge. A multiply needs four edges
// in all, the one that takes it in and three more, and the multiplier tests count edges on that
// basis. Each test builds its own unit, so no state passes between tests.
constexpr uint64_t ONES = ~uint64_t{0};
constexpr uint64_t MIN64 = 0x8000'0000'0000'0000ull;
constexpr uint64_t MAX64 = 0x7fff'ffff'ffff'ffffull;

struct alu_case {
  uint8_t func;
  uint64_t a, b, expected;
};

TEST(Alu, EveryFunction) {
  const std::vector<alu_case> cases = {
      {ALU_ADDQ, 5, 7, 12},
      {ALU_ADDQ, ONES, 2, 1},  // wraps
      {ALU_SUBQ, 0, 1, ONES},
      {ALU_SUBQ, 10, 3, 7},
      {ALU_AND, 0xff00ff00, 0x0ff00ff0, 0x0f000f00},
      {ALU_BIC, 0xff, 0x0f, 0xf0},
      {ALU_BIS, 0xf0, 0x0f, 0xff},
      {ALU_ORNOT, 0, 0xff, ~uint64_t{0xff}},
      {ALU_XOR, 0xff, 0x0f, 0xf0},
      {ALU_EQV, 0xff, 0x0f, ~uint64_t{0xf0}},
      // shifts: only B[5:0] counts
      {ALU_SRL, MIN64, 63, 1},
      {ALU_SRL, 0x1234, 0, 0x1234},
      {ALU_SRL, 0x1234, 64, 0x1234},
      {ALU_SRL, ONES, 4, 0x0fff'ffff'ffff'ffffull},
      {ALU_SLL, 1, 63, MIN64},
      {ALU_SLL, 0x1234, 0, 0x1234},
      {ALU_SLL, 0x1234, 64 + 4, 0x12340},
      {ALU_SRA, MIN64, 63, ONES},
      {ALU_SRA, MIN64, 0, MIN64},
      {ALU_SRA, MIN64, 64, MIN64},
      {ALU_SRA, MIN64, 4, 0xf800'0000'0000'0000ull},
      {ALU_SRA, 0xffff'ffff'ffff'ff00ull, 8, ONES},
      {ALU_SRA, MAX64, 63, 0},
      {ALU_SRA, MAX64, 1, 0x3fff'ffff'ffff'ffffull},
      // the ALU does not multiply
      {ALU_MULQ, 3, 5, 0xdeadbeef'baadbeefull},
      {ALU_CMPEQ, 7, 7, 1},
      {ALU_CMPEQ, 7, 8, 0},
      {ALU_CMPLT, ONES, 0, 1},  // -1 < 0
      {ALU_CMPLT, 0, ONES, 0},
      {ALU_CMPLT, MIN64, MAX64, 1},
      {ALU_CMPLT, 5, 5, 0},
      {ALU_CMPLT, 3, 5, 1},
      {ALU_CMPLT, ONES - 4, ONES - 2, 1},  // -5 < -3
      {ALU_CMPLE, 5, 5, 1},
      {ALU_CMPLE, ONES, 0, 1},
      {ALU_CMPLE, 0, ONES, 0},
      {ALU_CMPULT, ONES, 0, 0},
      {ALU_CMPULT, 0, ONES, 1},
      {ALU_CMPULT, 5, 5, 0},
      {ALU_CMPULE, 5, 5, 1},
      {ALU_CMPULE, ONES, 0, 0},
      {ALU_CMPULE, MAX64, MIN64, 1},
  };
  const alu unit{};
  for (const alu_case& c : cases) {
    // The cast to int keeps a uint8_t code from printing as a character. It comes before std::hex,
    // so the code prints in decimal and the operands in hex.
    EXPECT_EQ(unit.result(c.a, c.b, c.func), c.expected)
        << "func " << int(c.func) << " a " << std::hex << c.a << " b " << c.b;
  }
}

TEST(Alu, CodesWithoutOperationGiveMarker) {
  const alu unit{};
  // Codes 17 to 31 must stay unassigned for this loop to hold. An operation added at one of them
  // has to leave the range and get its own row in the table above.
  for (uint8_t f = 17; f < 32; ++f) EXPECT_EQ(unit.result(1, 2, f), 0xdeadbeef'baadbeefull) << int(f);
  EXPECT_EQ(unit.result(1, 2, ALU_MULQ), 0xdeadbeef'baadbeefull);
}

// The mask is operand a and the target operand b: 0x1237 & ~3 drops the two low bits and leaves
// 0x1234.
TEST(Alu, JumpTargetClearsLowBits) { EXPECT_EQ(alu{}.result(~uint64_t{3}, 0x1237, ALU_AND), 0x1234u); }

// ------------------------------------------------------------- brcond
struct brcond_case {
  uint8_t func;  // IR[28:26]
  uint64_t value;
  bool taken;
};

TEST(Brcond, EveryTest) {
  // The signed tests read the sign from bit 63, so MIN64 and ONES count as negative although they
  // are large as unsigned numbers. Func 0 and 4 ignore all but bit 0, which is why the nonzero
  // value 2 passes the first and fails the second.
  const std::vector<brcond_case> cases = {
      {0, 2, true},     {0, 1, false},                         // BLBC: bit 0 only
      {1, 0, true},     {1, 1, false},                         // BEQ
      {2, MIN64, true}, {2, MAX64, false}, {2, 0, false},      // BLT
      {3, 0, true},     {3, ONES, true},   {3, 1, false},      // BLE
      {4, 3, true},     {4, 2, false},                         // BLBS
      {5, 0, false},    {5, MIN64, true},                      // BNE
      {6, 0, true},     {6, ONES, false},  {6, 1, true},       // BGE
      {7, 0, false},    {7, 1, true},      {7, MIN64, false},  // BGT
  };
  const brcond unit{};
  for (const brcond_case& c : cases) {
    EXPECT_EQ(unit.condition(c.value, c.func), c.taken) << "func " << int(c.func) << " value " << c.value;
  }
}

// ----------------------------------------------------------- multiplier
// Runs one multiply through a fresh multiplier and returns the product.
uint64_t multiply(uint64_t a, uint64_t b) {
  mult m{};
  m.rising_edge({.op = {.start = true, .mcand = a, .mplier = b, .NPC = 0x40, .dest_reg = 9}});
  // Empty inputs carry no start, but their edges still move the multiply on through the remaining
  // three stages.
  for (int i = 0; i < 3; ++i) m.rising_edge({});
  // This has to be an EXPECT: a fatal ASSERT returns without a value, which does not compile in a
  // function that returns the product.
  EXPECT_TRUE(m.outputs().done);
  return m.outputs().product_out;
}

TEST(Mult, LowSixtyFourBitsOfTheProduct) {
  struct mul_case {
    uint64_t a, b;
  };
  const std::vector<mul_case> cases = {
      {ONES, ONES},              // = 1
      {1ull << 32, 1ull << 32},  // = 0
      {3, 5},
      {0, ONES},
      {0x1234'5678'9abc'def0ull, 0x0fed'cba9'8765'4321ull},
      {ONES, 2},  // -1 x 2 = -2
      {0xffff, 0xffff'0000'ffff'0000ull},
  };
  // Unsigned multiplication in C++ wraps modulo 2^64, so c.a * c.b is exactly the low half
  // expected here.
  for (const mul_case& c : cases) EXPECT_EQ(multiply(c.a, c.b), c.a * c.b) << std::hex << c.a << " x " << c.b;
  // Fixed numbers back up the comparison with the host's own multiplication: (2^64 - 1) squared
  // leaves 1, and 2^32 squared is 2^64, which leaves 0.
  EXPECT_EQ(multiply(ONES, ONES), 1u);
  EXPECT_EQ(multiply(1ull << 32, 1ull << 32), 0u);
}

TEST(Mult, FourCycleLatencyAndBackToBack) {
  mult m{};
  // Starts at edges 0, 1, 2 (a x 10 for a = 1, 2, 3), nothing at edge 3.
  std::vector<mult_stage_out> seen;
  for (uint64_t i = 0; i < 8; ++i) {
    const bool start = i < 3;
    // Operands, NPC and tag keep changing after the last start, so only the start flag separates
    // real multiplies from empty slots.
    m.rising_edge({.op = {.start = start,
                          .mcand = i + 1,
                          .mplier = 10,
                          .NPC = 0x100 + 4 * i,
                          .dest_reg = static_cast<rob_tag>(i)}});
    seen.push_back(m.outputs());
  }
  // After edge k the product of the start at edge k-3 is in stage 3.
  for (unsigned k = 0; k < seen.size(); ++k) {
    const bool expect_done = k >= 3 && k <= 5;
    EXPECT_EQ(seen[k].done, expect_done) << k;
    if (expect_done) {
      // The unsigned subtraction cannot wrap, because k is at least 3 here. For k = 4, i is 1:
      // product 20, NPC 0x104, tag 1.
      const unsigned i = k - 3;
      EXPECT_EQ(seen[k].product_out, (i + 1) * 10u);
      EXPECT_EQ(seen[k].NPC_out, 0x100u + 4 * i);
      EXPECT_EQ(seen[k].dest_reg_out, i);
    }
  }
}

TEST(Mult, StallHoldsEveryStage) {
  mult m{};
  m.rising_edge({.op = {.start = true, .mcand = 6, .mplier = 7, .NPC = 4, .dest_reg = 1}});
  m.rising_edge({.op = {.start = true, .mcand = 8, .mplier = 9, .NPC = 8, .dest_reg = 2}});
  m.rising_edge({});
  m.rising_edge({});
  // Fatal on purpose: the checks below mean nothing unless the first product has reached the last
  // stage.
  ASSERT_TRUE(m.outputs().done);
  EXPECT_EQ(m.outputs().product_out, 42u);
  // Held twice: the first product stays, whatever enters at the front.
  m.rising_edge({.op = {.start = true, .mcand = 1, .mplier = 1, .NPC = 0, .dest_reg = 3}, .stall = true});
  m.rising_edge({.op = {.start = true, .mcand = 1, .mplier = 1, .NPC = 0, .dest_reg = 3}, .stall = true});
  EXPECT_TRUE(m.outputs().done);
  EXPECT_EQ(m.outputs().product_out, 42u);
  EXPECT_EQ(m.outputs().dest_reg_out, 1u);
  // Released: the second keeps its distance, then the pipe is empty.
  m.rising_edge({});
  // The second multiply started one edge after the first, so a single free edge brings out 8 x 9 =
  // 72.
  EXPECT_TRUE(m.outputs().done);
  EXPECT_EQ(m.outputs().product_out, 72u);
  EXPECT_EQ(m.outputs().dest_reg_out, 2u);
  m.rising_edge({});
  EXPECT_FALSE(m.outputs().done);
}

TEST(Mult, ResetEmptiesEveryStageEvenWhileHeld) {
  mult m{};
  m.rising_edge({.op = {.start = true, .mcand = 6, .mplier = 7, .NPC = 4, .dest_reg = 1}});
  m.rising_edge({.op = {.start = true, .mcand = 6, .mplier = 7, .NPC = 4, .dest_reg = 1}});
  m.rising_edge({.op = {.start = true, .mcand = 6, .mplier = 7, .NPC = 4, .dest_reg = 1}});
  m.rising_edge({.op = {.start = true, .mcand = 6, .mplier = 7, .NPC = 4, .dest_reg = 1},
                 .stall = true,
                 .reset = true});
  // Reset wins over stall: the three multiplies already inside are dropped although the pipe is
  // told to hold.
  EXPECT_FALSE(m.outputs().done);
  // A start at a reset edge does not enter either.
  for (int i = 0; i < 6; ++i) {
    // Six edges are more than the four stages need, so a multiply left in any stage would show up
    // as done.
    m.rising_edge({});
    EXPECT_FALSE(m.outputs().done) << i;
  }
}

TEST(MultStage, PartialProductAndShifts) {
  mult_stage s{};
  s.rising_edge({.start = true,
                 .product_in = 100,
                 .mplier_in = 0xabcd'0000'0000'0003ull,
                 .mcand_in = 0x0001'0000'0000'0005ull,
                 .NPC_in = 0x44,
                 .dest_reg_in = 7});
  const mult_stage_out o = s.outputs();
  EXPECT_TRUE(o.done);
  // The stage adds the multiplicand times the low 16 bits of the multiplier, here 3, to the
  // incoming sum. The 0xabcd in the top bits must not contribute yet.
  EXPECT_EQ(o.product_out, 100 + 3 * 0x0001'0000'0000'0005ull);
  // The multiplier moves right by 16 bits so that the next stage finds its own part at the bottom.
  EXPECT_EQ(o.mplier_out, 0x0000'abcd'0000'0000ull);
  // The multiplicand moves left by 16 to match that weight. Its top 1 falls off, which is harmless
  // since only the low 64 bits of the product are kept.
  EXPECT_EQ(o.mcand_out, 0x0000'0000'0005'0000ull);
  EXPECT_EQ(o.NPC_out, 0x44u);
  EXPECT_EQ(o.dest_reg_out, 7u);
  // Reset clears only the flag; the data stay.
  s.rising_edge({.start = true,
                 .product_in = 1,
                 .mplier_in = 1,
                 .mcand_in = 1,
                 .NPC_in = 1,
                 .dest_reg_in = 1,
                 .stall = true,
                 .reset = true});
  EXPECT_FALSE(s.outputs().done);
  // Stall is set as well, so the NPC stays 0x44 instead of taking the new 1.
  EXPECT_EQ(s.outputs().NPC_out, 0x44u);
}

}  // namespace
