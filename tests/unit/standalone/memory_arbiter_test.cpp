/*
 * Checks the arbiter in two parts: address, store data and code follow the inputs of the same
 * outputs call, while grant and tag come from state stored by the preceding rising_edge.
 */
#include "core/standalone/memory_arbiter.h"

#include <gtest/gtest.h>

using namespace coresim::ooo;

TEST(MemoryArbiter, SelectsAddressDataAndCode) {
  struct row {
    bool select, flag;
    uint64_t addr, data;
    uint8_t code;
  };
  // With requester 0 selected the expected store data is 0, although req1_data is 0xdd in every
  // row.
  const row rows[] = {
      {false, false, 0x100, 0, 2},
      {false, true, 0x100, 0, 2},  // requester 0 gives 2 whatever the flag
      {true, true, 0x200, 0xdd, 1},
      {true, false, 0x200, 0xdd, 2},
  };
  const memory_arbiter arb;
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "select " << r.select << " flag " << r.flag);
    const auto o = arb.outputs({.arb_select = r.select,
                                .req1_flag = r.flag,
                                .req0_addr = 0x100,
                                .req1_addr = 0x200,
                                .req1_data = 0xdd,
                                .arb_return_data = 0x77});
    EXPECT_EQ(o.arb_addr, r.addr);
    EXPECT_EQ(o.arb_store_data, r.data);
    EXPECT_EQ(o.arb_code, r.code);
    // Return data reaches both outputs whichever requester is selected.
    EXPECT_EQ(o.arb_data_out_1, 0x77u);
    EXPECT_EQ(o.arb_data_out_2, 0x77u);
  }
}

TEST(MemoryArbiter, RegistersHoldTheLastCyclesSelectAndTag) {
  memory_arbiter arb;
  arb.rising_edge({.arb_select = true, .arb_tag_in = 0x1f});
  // The call passes no select or tag, so both values must come from the edge before it.
  EXPECT_TRUE(arb.outputs({}).arb_grant_out);
  EXPECT_EQ(arb.outputs({}).arb_tag_out, 0x1f);
  arb.rising_edge({.arb_select = false, .arb_tag_in = 0x23});  // 5 bits: 0x03
  EXPECT_FALSE(arb.outputs({}).arb_grant_out);
  EXPECT_EQ(arb.outputs({}).arb_tag_out, 0x03);
  // Reset wins over the select and tag presented at the same edge.
  arb.rising_edge({.reset = true, .arb_select = true, .arb_tag_in = 0x1f});
  EXPECT_FALSE(arb.outputs({}).arb_grant_out);
  EXPECT_EQ(arb.outputs({}).arb_tag_out, 0);
}
