/*
 * Checks that write-back passes the destination through, picks one of two data words, and
 * withholds the write enable for register 31.
 */
#include "core/standalone/wb_stage.h"

#include <gtest/gtest.h>

using namespace coresim::ooo;

TEST(WbStage, SelectsDataAndEnablesEveryRegisterButR31) {
  struct row {
    wb_stage_inputs in;
    wb_stage_outputs out;
  };
  // Outputs read destination, enable, data. The last row selects the zero word for register 5:
  // zero data still enables the write.
  const row rows[] = {
      {{0x1111, 0x2222, false, 31}, {31, false, 0x1111}}, {{0x1111, 0x2222, true, 31}, {31, false, 0x2222}},
      {{0x1111, 0x2222, false, 0}, {0, true, 0x1111}},    {{0x1111, 0x2222, true, 0}, {0, true, 0x2222}},
      {{~0ull, 0, false, 30}, {30, true, ~0ull}},         {{~0ull, 0, true, 5}, {5, true, 0}},
  };
  const wb_stage<reference_config> wb;
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "dest " << int(r.in.wb_dest_in) << " select " << r.in.wb_select);
    EXPECT_EQ(wb.outputs(r.in), r.out);
  }
}
