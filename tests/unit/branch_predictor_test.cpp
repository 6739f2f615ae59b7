/*
 * Drives the branch predictor through its clock edge and observes it through its prediction output
 * alone. Since a table index is the PC index XORed with the history, the helpers first recover the
 * history and then use it to reach a chosen entry. Each training case builds a fresh predictor in
 * a known state, applies one edge and compares history and entries. The remaining tests cover
 * reset, reading in the training cycle, and smaller tables with shorter histories.
 */
#include "core/branch_predictor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace coresim::ooo;

namespace {

// The addresses are fixed because the checks here look at history and pattern bits, not at
// targets.
branch_resolution outcome(uint8_t result, uint8_t pht_index) {
  return {.branch_result = result,
          .target = 0x40,
          .fall_through_pc = 0x80,
          .btb_index = 0,
          .pht_index = pht_index,
          .redirect = result == BR_TAKEN};
}

// The history shows as the pattern index of PC index 0; an entry shows
// through the PC index that, XORed with the history, names it.
template <core_config C>
uint8_t history(const branch_predictor<C>& bp) {
  // Zero XOR history is the history itself.
  return bp.prediction({.pc_index_1 = 0, .pc_index_2 = 0}).pht_index_1;
}

template <core_config C>
bool entry(const branch_predictor<C>& bp, uint8_t e) {
  // The history cancels out: with history 0x01, entry 0x13 is reached through PC index 0x12, since
  // 0x12 ^ 0x01 = 0x13.
  const branch_prediction p =
      bp.prediction({.pc_index_1 = static_cast<uint16_t>(e ^ history(bp)), .pc_index_2 = 0});
  // Confirms that the intended entry was read; an e beyond the table size would fail here.
  EXPECT_EQ(p.pht_index_1, e);
  return p.pattern_bit_1;
}

// Brings the predictor out of reset with history `ghr` (shifted in through
// retirements that train entries the cases do not look at) and the given
// entries set.
template <core_config C>
branch_predictor<C> prepared(uint8_t ghr, const std::vector<uint8_t>& set_entries) {
  branch_predictor<C> bp;
  bp.rising_edge({.reset = true});
  // Shifting in history also trains an entry, so these outcomes all go to the last one. It ends up
  // holding bit 0 of ghr.
  constexpr uint8_t spare = C.pht_entries - 1;
  // The entries come first because each of these taken outcomes also shifts a 1 into the history.
  // The loop below then replaces all history bits.
  for (uint8_t e : set_entries) bp.rising_edge({.reset = false, .resolution_a = outcome(BR_TAKEN, e)});
  for (unsigned i = 0; i < C.pht_table_bits(); ++i) {
    // The oldest bit goes in first: a three-bit history of 0x5 is shifted in as 1, 0, 1.
    const bool one = (ghr >> (C.pht_table_bits() - 1 - i)) & 1;
    bp.rising_edge({.reset = false, .resolution_a = outcome(one ? BR_TAKEN : BR_NOT_TAKEN, spare)});
  }
  EXPECT_EQ(history(bp), ghr);
  return bp;
}

// One clock edge: the state before it, its inputs, and the history and entries expected after it.
struct training_case {
  const char* name;
  uint8_t ghr_before;
  std::vector<uint8_t> set_before;
  bool reset;
  branch_resolution a, b;
  uint8_t ghr_after;
  std::vector<std::pair<uint8_t, bool>> entries_after;
};

}  // namespace

TEST(BranchPredictor, ResetClearsHistoryAndTable) {
  branch_predictor<reference_config> bp;
  bp.rising_edge({.reset = true});
  const branch_prediction p = bp.prediction({.pc_index_1 = 0x5a, .pc_index_2 = 0xa5});
  EXPECT_EQ(p,
            (branch_prediction{
                .pht_index_1 = 0x5a, .pht_index_2 = 0xa5, .pattern_bit_1 = false, .pattern_bit_2 = false}));
  // The history is 0 after reset, so the PC index names the entry directly and the loop visits the
  // whole table.
  for (unsigned e = 0; e < 256; ++e)
    EXPECT_FALSE(bp.prediction({.pc_index_1 = static_cast<uint16_t>(e), .pc_index_2 = 0}).pattern_bit_1);
}

TEST(BranchPredictor, Training) {
  // A valid outcome shifts the history left by one and enters at bit 0, so 0x80 with one taken
  // outcome becomes 0x01. With two, slot a counts as the older: 0x00 with a taken and b not taken
  // becomes binary 10. An invalid slot does not shift, which is why b alone turns 0x01 into 0x03.
  const std::vector<training_case> cases = {
      // clang-format off
      {"one taken outcome in slot a", 0x80, {}, false, outcome(BR_TAKEN, 0x13), {},
       0x01, {{0x13, true}}},
      {"one not-taken outcome clears its entry", 0x00, {0x13}, false, outcome(BR_NOT_TAKEN, 0x13), {},
       0x00, {{0x13, false}}},
      {"two outcomes: a then b shift in, b in bit 0", 0xff, {}, false, outcome(BR_TAKEN, 0x20),
       outcome(BR_NOT_TAKEN, 0x21), 0xfe, {{0x20, true}, {0x21, false}}},
      {"two outcomes: old bits 7:6 drop out", 0x40, {}, false, outcome(BR_NOT_TAKEN, 0x20),
       outcome(BR_TAKEN, 0x21), 0x01, {{0x20, false}, {0x21, true}}},
      {"two outcomes on one entry: the younger one stays", 0x00, {}, false, outcome(BR_TAKEN, 0x33),
       outcome(BR_NOT_TAKEN, 0x33), 0x02, {{0x33, false}}},
      {"two outcomes on one entry, b taken", 0x00, {}, false, outcome(BR_NOT_TAKEN, 0x33),
       outcome(BR_TAKEN, 0x33), 0x01, {{0x33, true}}},
      {"halt trains as not taken", 0x01, {0x44}, false, outcome(BR_HALT, 0x44), {},
       0x02, {{0x44, false}}},
      {"halt in slot b trains as not taken too", 0x00, {0x44}, false, outcome(BR_TAKEN, 0x45),
       outcome(BR_HALT, 0x44), 0x02, {{0x45, true}, {0x44, false}}},
      {"only slot b valid: its outcome goes into bit 0", 0x01, {}, false, outcome(BR_NONE, 0x50),
       outcome(BR_TAKEN, 0x51), 0x03, {{0x50, false}, {0x51, true}}},
      {"no outcome: nothing changes", 0x5a, {0x60}, false, outcome(BR_NONE, 0x60),
       outcome(BR_NONE, 0x61), 0x5a, {{0x60, true}, {0x61, false}}},
      {"reset beats training", 0x5a, {0x60}, true, outcome(BR_TAKEN, 0x61), outcome(BR_TAKEN, 0x62),
       0x00, {{0x60, false}, {0x61, false}, {0x62, false}}},
      // clang-format on
  };
  for (const training_case& c : cases) {
    SCOPED_TRACE(c.name);
    branch_predictor<reference_config> bp = prepared<reference_config>(c.ghr_before, c.set_before);
    bp.rising_edge({.reset = c.reset, .resolution_a = c.a, .resolution_b = c.b});
    EXPECT_EQ(history(bp), c.ghr_after);
    for (auto [e, v] : c.entries_after) EXPECT_EQ(entry(bp, e), v) << "entry " << int{e};
  }
}

TEST(BranchPredictor, ReadInTheTrainingCycleSeesTheOldEntry) {
  branch_predictor<reference_config> bp = prepared<reference_config>(0x00, {});
  // Index 0x07 is read and trained in the same cycle.
  EXPECT_FALSE(bp.prediction({.pc_index_1 = 0x07, .pc_index_2 = 0x07}).pattern_bit_1);
  bp.rising_edge({.reset = false, .resolution_a = outcome(BR_TAKEN, 0x07)});
  // Training moved the history to 0x01, so entry 0x07 is now reached through PC index 0x06.
  EXPECT_TRUE(bp.prediction({.pc_index_1 = 0x07 ^ 0x01, .pc_index_2 = 0}).pattern_bit_1);
  // The slot that read 0x07 with the old history now reads another entry.
  EXPECT_FALSE(bp.prediction({.pc_index_1 = 0x07, .pc_index_2 = 0}).pattern_bit_1);
}

TEST(BranchPredictor, SmallTableUsesThreeBitsOfIndexAndHistory) {
  branch_predictor<small_tables_config> bp = prepared<small_tables_config>(0x5, {});
  // PC index bits above bit 2 do not reach the table.
  EXPECT_EQ(bp.prediction({.pc_index_1 = 0xfa, .pc_index_2 = 0x03}).pht_index_1, 0x2 ^ 0x5);
  // Three index bits remain: 0xfa counts as 2 and gives entry 7, and 3 gives entry 6.
  EXPECT_EQ(bp.prediction({.pc_index_1 = 0xfa, .pc_index_2 = 0x03}).pht_index_2, 0x3 ^ 0x5);
  bp.rising_edge(
      {.reset = false, .resolution_a = outcome(BR_TAKEN, 7), .resolution_b = outcome(BR_TAKEN, 0)});
  EXPECT_EQ(history(bp), 0x7);  // 101 -> 1 11, bit 2 dropped
  EXPECT_TRUE(entry(bp, 7));
  EXPECT_TRUE(entry(bp, 0));
  EXPECT_FALSE(entry(bp, 1));
}

TEST(BranchPredictor, ThirtyTwoEntryTable) {
  branch_predictor<pht32_config> bp = prepared<pht32_config>(0x11, {});
  EXPECT_EQ(bp.prediction({.pc_index_1 = 0xff, .pc_index_2 = 0x20}).pht_index_1, 0x1f ^ 0x11);
  // 0x20 is bit 5, just outside the five index bits, so the history alone forms the index.
  EXPECT_EQ(bp.prediction({.pc_index_1 = 0xff, .pc_index_2 = 0x20}).pht_index_2, 0x11);
  bp.rising_edge({.reset = false, .resolution_a = outcome(BR_TAKEN, 0x1e)});
  EXPECT_EQ(history(bp), 0x03);  // 10001 -> 00011
  EXPECT_TRUE(entry(bp, 0x1e));
}
