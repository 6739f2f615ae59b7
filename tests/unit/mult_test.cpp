// The pipelined multiplier on its own: one stage, and the four stages
// together.
#include "core/mult.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace coresim;
using namespace coresim::ooo;

namespace {

constexpr uint64_t ONES = ~uint64_t{0};
constexpr uint64_t MIN64 = 0x8000'0000'0000'0000ull;
constexpr uint64_t MAX64 = 0x7fff'ffff'ffff'ffffull;

// ----------------------------------------------------------- multiplier
// Runs one multiply through a fresh multiplier and returns the product.
uint64_t multiply(uint64_t a, uint64_t b) {
  mult m{};
  m.rising_edge({.op = {.start = true, .mcand = a, .mplier = b, .NPC = 0x40, .dest_reg = 9}});
  for (int i = 0; i < 3; ++i) m.rising_edge({});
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
  for (const mul_case& c : cases) EXPECT_EQ(multiply(c.a, c.b), c.a * c.b) << std::hex << c.a << " x " << c.b;
  EXPECT_EQ(multiply(ONES, ONES), 1u);
  EXPECT_EQ(multiply(1ull << 32, 1ull << 32), 0u);
}

TEST(Mult, FourCycleLatencyAndBackToBack) {
  mult m{};
  // Starts at edges 0, 1, 2 (a x 10 for a = 1, 2, 3), nothing at edge 3.
  std::vector<mult_stage_outputs> seen;
  for (uint64_t i = 0; i < 8; ++i) {
    const bool start = i < 3;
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
  EXPECT_FALSE(m.outputs().done);
  // A start at a reset edge does not enter either.
  for (int i = 0; i < 6; ++i) {
    m.rising_edge({});
    EXPECT_FALSE(m.outputs().done) << i;
  }
}

// The edge the core runs clocks only the stages with a multiply in flight,
// their data registers gated: on random starts, holds and resets it shows
// the same done flag as the plain edge, and the same product, NPC and tag
// whenever done is 1.
TEST(Mult, InFlightEdgeEqualsPlainEdge) {
  std::mt19937_64 rng(5);
  mult plain{};
  mult fast{};
  unsigned products = 0, held = 0;
  for (int cycle = 0; cycle < 20000; ++cycle) {
    // Bursts of starts and idle stretches, so the pipe both fills and drains.
    const bool burst = (cycle / 16) % 3 == 0;
    const mult_inputs in{.op = {.start = burst ? rng() % 4 != 0 : rng() % 8 == 0,
                                .mcand = rng(),
                                .mplier = rng(),
                                .NPC = rng(),
                                .dest_reg = static_cast<rob_tag>(rng())},
                         .stall = rng() % 5 == 0,
                         .reset = rng() % 64 == 0};
    plain.rising_edge(in);
    fast.rising_edge_in_flight(in);
    const mult_stage_outputs p = plain.outputs();
    const mult_stage_outputs f = fast.outputs();
    ASSERT_EQ(f.done, p.done) << "cycle " << cycle;
    ASSERT_EQ(fast.done(), p.done) << "cycle " << cycle;
    if (p.done) {
      ++products;
      held += in.stall;
      ASSERT_EQ(f.product_out, p.product_out) << "cycle " << cycle;
      ASSERT_EQ(f.NPC_out, p.NPC_out) << "cycle " << cycle;
      ASSERT_EQ(f.dest_reg_out, p.dest_reg_out) << "cycle " << cycle;
    }
  }
  EXPECT_GT(products, 3000u);
  EXPECT_GT(held, 500u);
}

TEST(MultStage, PartialProductAndShifts) {
  mult_stage s{};
  s.rising_edge({.start = true,
                 .product_in = 100,
                 .mplier_in = 0xabcd'0000'0000'0003ull,
                 .mcand_in = 0x0001'0000'0000'0005ull,
                 .NPC_in = 0x44,
                 .dest_reg_in = 7});
  const mult_stage_outputs o = s.outputs();
  EXPECT_TRUE(o.done);
  EXPECT_EQ(o.product_out, 100 + 3 * 0x0001'0000'0000'0005ull);
  EXPECT_EQ(o.mplier_out, 0x0000'abcd'0000'0000ull);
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
  EXPECT_EQ(s.outputs().NPC_out, 0x44u);
}

}  // namespace
