/*
 * Checks how the complete stage turns each cm_ lane into a common data bus packet. The tests build
 * lanes by hand, pass them to outputs() and compare the packets, with no clock edge in between. An
 * invalid lane must give NO_TAG and value 0, while a valid one gives its tag cut to the build's
 * index width. The payload goes through on both, apart from pht_index, which a build may narrow.
 */
#include "core/cm_stage.h"

#include <gtest/gtest.h>

using namespace coresim::ooo;

namespace {

result_lane lane(bool valid, rob_tag tag, uint64_t result, uint8_t br = BR_NONE, bool mp = false,
                 uint8_t pht = 0) {
  result_lane l;
  l.valid = valid;
  l.tag = tag;
  l.result = result;
  // NPC and CPC are fixed and nonzero, so a payload lost or cleared on an idle lane would fail the
  // comparison.
  l.payload = {.NPC = 0x1004, .CPC = 0x2000, .pht_index = pht, .branch_result = br, .mispredict = mp};
  return l;
}

}  // namespace

TEST(CmStage, FormsTagAndValueAndPassesTheRest) {
  struct row {
    const char* what;
    result_lane cm;
    rob_tag tag;
    uint64_t value;
  };
  // Tags are cut to six bits here: 0xC5 is 1100 0101, and its low six bits leave 0x05.
  const row rows[] = {
      {"idle lane shows NO_TAG and 0 whatever it holds", lane(false, 0x05, 0xdead), NO_TAG, 0},
      {"idle lane with tag 0", lane(false, 0x00, 7), NO_TAG, 0},
      {"valid tag 0 names entry 0", lane(true, 0x00, 7), 0x00, 7},
      {"tag_ready and bit 7 are dropped", lane(true, 0xC5, 42), 0x05, 42},
      {"bit 6 alone is dropped", lane(true, 0x7F, 1), 0x3F, 1},
      {"valid lane never looks idle", lane(true, 0xFF, 9), 0x3F, 9},
      {"branch fields pass", lane(true, 0x21, 0, BR_TAKEN, true, 0xA5), 0x21, 0},
  };
  const cm_stage<reference_config> cm;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const cdb_packet p = cm.outputs({.cm_1 = r.cm, .cm_2 = result_lane{}}).cdb_1;
    EXPECT_EQ(p.tag, r.tag);
    EXPECT_EQ(p.value, r.value);
    // The payload is not forced, idle or not.
    EXPECT_EQ(p.payload, r.cm.payload);
  }
}

TEST(CmStage, LanesAreIndependent) {
  const cm_stage<reference_config> cm;
  const cm_stage_outputs o = cm.outputs({.cm_1 = lane(true, 3, 30), .cm_2 = lane(false, 4, 40, BR_HALT)});
  EXPECT_EQ(o.cdb_1.tag, 3);
  EXPECT_EQ(o.cdb_1.value, 30u);
  EXPECT_EQ(o.cdb_2.tag, NO_TAG);
  EXPECT_EQ(o.cdb_2.value, 0u);
  // An idle bus can still show BR_HALT, so branch_result alone does not mean that something
  // completed.
  EXPECT_EQ(o.cdb_2.payload.branch_result, BR_HALT);

  // Same tag on both lanes: both carry it; the listeners decide.
  const cm_stage_outputs same = cm.outputs({.cm_1 = lane(true, 9, 1), .cm_2 = lane(true, 9, 2)});
  EXPECT_EQ(same.cdb_1.tag, 9);
  EXPECT_EQ(same.cdb_2.tag, 9);
  EXPECT_EQ(same.cdb_1.value, 1u);
  EXPECT_EQ(same.cdb_2.value, 2u);
}

TEST(CmStage, ClearedRegistersGiveIdleBuses) {
  // After reset or a flush every cm_ field is 0 (tag 0x00, not NO_TAG).
  const cm_stage_outputs o =
      cm_stage<reference_config>{}.outputs({.cm_1 = result_lane{}, .cm_2 = result_lane{}});
  const cdb_packet idle{};  // NO_TAG, every other field 0
  EXPECT_EQ(o.cdb_1, idle);
  EXPECT_EQ(o.cdb_2, idle);
}

TEST(CmStage, PatternIndexHasThePredictorsWidth) {
  const result_lane l = lane(true, 1, 0, BR_NOT_TAKEN, false, 0xFF);
  EXPECT_EQ(cm_stage<reference_config>{}.outputs({.cm_1 = l}).cdb_1.payload.pht_index, 0xFF);
  // This build keeps three index bits, so 0xFF becomes 0x07.
  EXPECT_EQ(cm_stage<final_revision_config>{}.outputs({.cm_1 = l}).cdb_1.payload.pht_index, 0x07);
}

TEST(CmStage, FiveBitTagBuildsKeepIndexBits4To0) {
  result_lane l{};
  l.valid = true;
  l.tag = 0x3F;
  EXPECT_EQ(cm_stage<reference_config>{}.outputs({.cm_1 = l}).cdb_1.tag, 0x3F);
  // Five bits remain: 0x3F loses bit 5 and becomes 0x1F.
  EXPECT_EQ(cm_stage<earlier_a_config>{}.outputs({.cm_1 = l}).cdb_1.tag, 0x1F);
  EXPECT_EQ(cm_stage<earlier_b_config>{}.outputs({.cm_1 = l}).cdb_1.tag, 0x1F);
  l.payload.CPC = 0x1234;
  EXPECT_EQ(cm_stage<earlier_a_config>{}.outputs({.cm_1 = l}).cdb_1.payload.CPC, 0x1234u)
      << "the computed PC stays in every build";
}
