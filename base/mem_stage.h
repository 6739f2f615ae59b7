// Memory stage of the in-order core: the load or store of the EX/MEM register
// as a request on the memory bus, and the value the MEM/WB register takes.
// Combinational; the memory answers within the cycle.
#pragma once
#include <cstdint>

#include "base/sys_defs.h"

namespace coresim::base {

// What the request reads, before the memory's answer.
struct mem_stage_inputs {
  bool ex_mem_rd_mem = false;
  bool ex_mem_wr_mem = false;
  uint64_t ex_mem_alu_result = 0;  // the address
  uint64_t ex_mem_rega = 0;        // the store data
};

struct mem_stage_outputs {
  uint8_t mem_stage_command = BUS_IDLE;
  uint64_t mem_stage_addr = 0;
  uint64_t mem_stage_store_data = 0;
  bool operator==(const mem_stage_outputs&) const = default;
};

// What the result reads, after the memory's answer.
struct mem_stage_result_inputs {
  bool ex_mem_rd_mem = false;
  uint64_t ex_mem_alu_result = 0;
  uint64_t mem_load_data = 0;
};

class mem_stage {
 public:
  // The store bit is tested first; the decoder never sets both.
  static constexpr mem_stage_outputs mem_stage_request(const mem_stage_inputs& in) {
    return {.mem_stage_command = in.ex_mem_wr_mem   ? BUS_STORE
                                 : in.ex_mem_rd_mem ? BUS_LOAD
                                                    : BUS_IDLE,
            .mem_stage_addr = in.ex_mem_alu_result,
            .mem_stage_store_data = in.ex_mem_rega};
  }

  // A load takes the whole line returned in its request cycle; everything else passes its ALU result on.
  static constexpr uint64_t mem_stage_result(const mem_stage_result_inputs& in) {
    return in.ex_mem_rd_mem ? in.mem_load_data : in.ex_mem_alu_result;
  }
};

}  // namespace coresim::base
