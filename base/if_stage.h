// Fetch stage of the in-order core: the fetch PC `PC_reg` and the fetch-valid
// flip-flop `if_valid_inst_out`. It fetches through the shared memory bus,
// which answers in the same cycle; no cache, no predictor.
#pragma once
#include <cstdint>

#include "base/sys_defs.h"
#include "sim/bits.h"

namespace coresim::base {

// Input ports of the fetch stage's edge: reset, the branch from EX/MEM and
// the valid bit of MEM/WB. The fetch address depends on PC_reg alone.
struct if_stage_inputs {
  bool reset = false;
  bool ex_mem_take_branch = false;
  uint64_t ex_mem_alu_result = 0;  // the branch target
  bool mem_wb_valid_inst = false;
  bool operator==(const if_stage_inputs&) const = default;
};

// The memory's answer of this cycle, from which the stage takes its word.
struct if_stage_reply_inputs {
  uint64_t mem_load_data = 0;
};

struct if_stage_outputs {
  uint32_t fetch_IR = NOP_WORD;
  uint64_t fetch_NPC = 0;
  bool if_valid_inst_out = false;
  bool operator==(const if_stage_outputs&) const = default;
};

class if_stage {
 public:
  // The aligned line that holds the instruction at PC_reg (before the memory's answer).
  uint64_t fetch_address() const { return PC_reg & ~uint64_t{7}; }

  uint64_t fetch_NPC() const { return PC_reg + 4; }

  // The instruction at the lower address is in the low half of the line.
  if_stage_outputs outputs(const if_stage_reply_inputs& in) const {
    return {.fetch_IR = static_cast<uint32_t>(bit(PC_reg, 2) ? in.mem_load_data >> 32 : in.mem_load_data),
            .fetch_NPC = fetch_NPC(),
            .if_valid_inst_out = if_valid_inst_out};
  }

  void rising_edge(const if_stage_inputs& in) {
    if (in.reset) {
      PC_reg = 0;
      if_valid_inst_out = true;
      return;
    }
    const bool pc_enable = if_valid_inst_out || in.ex_mem_take_branch;
    const uint64_t pc_next = in.ex_mem_take_branch ? in.ex_mem_alu_result : fetch_NPC();
    if (pc_enable) PC_reg = pc_next;
    if_valid_inst_out = in.mem_wb_valid_inst;  // one instruction in flight
  }

 private:
  uint64_t PC_reg = 0;
  bool if_valid_inst_out = true;
};

}  // namespace coresim::base
