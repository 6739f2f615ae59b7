// Write-back multiplexer: picks the register-file write data from two
// candidates and derives the write enable from the destination index. A
// module of its own: no core instantiates it; the out-of-order core writes
// its register file from the reorder buffer's retire slots.
#pragma once
#include <cstdint>

#include "core/sys_defs.h"

namespace coresim::ooo {

struct wb_stage_inputs {
  uint64_t wb_value_a = 0;  // chosen when wb_select is 0
  uint64_t wb_value_b = 0;  // chosen when wb_select is 1
  bool wb_select = false;
  uint8_t wb_dest_in = 31;  // 5 bits; 31 = no register
};

struct wb_stage_outputs {
  uint8_t wb_dest_out = 31;
  bool wb_write_enable = false;
  uint64_t wb_data_out = 0;
  bool operator==(const wb_stage_outputs&) const = default;
};

template <core_config C>
class wb_stage {
 public:
  // Register 31 always reads zero, so a destination of 31 writes nothing;
  // register 0 is an ordinary register.
  wb_stage_outputs outputs(const wb_stage_inputs& in) const {
    const uint8_t dest = static_cast<uint8_t>(in.wb_dest_in & 0x1f);
    return {dest, dest != 31, in.wb_select ? in.wb_value_b : in.wb_value_a};
  }
};

}  // namespace coresim::ooo
