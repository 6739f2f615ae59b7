// Memory stage of the in-order core: the load or store of the EX/MEM register
// as a request on the memory bus, and the value the MEM/WB register takes.
// Combinational; the memory answers within the cycle. Its ports have the
// shape of the out-of-order design's tagged memory stage: the request from
// the instruction alone, the outputs after the memory's answer.
#pragma once
#include <cstdint>

#include "base/sys_defs.h"

namespace coresim::base {

// The instruction in the stage.
struct mem_stage_request_inputs {
  bool ex_mem_rd_mem = false;
  bool ex_mem_wr_mem = false;
  uint64_t ex_mem_alu_result = 0;  // the address
  uint64_t ex_mem_rega = 0;        // the store data
};

// The stage's request on the memory bus.
struct mem_stage_bus_request {
  uint8_t mem_stage_command = BUS_IDLE;
  uint64_t mem_stage_addr = 0;
  uint64_t mem_stage_store_data = 0;
  bool operator==(const mem_stage_bus_request&) const = default;
};

// The memory's answer of this cycle.
struct mem_stage_reply_inputs {
  uint64_t mem_load_data = 0;
};

struct mem_stage_outputs {
  uint64_t mem_stage_result = 0;
  bool operator==(const mem_stage_outputs&) const = default;
};

class mem_stage {
 public:
  // The store bit is tested first; the decoder never sets both.
  static constexpr mem_stage_bus_request mem_stage_request(const mem_stage_request_inputs& in) {
    return {.mem_stage_command = in.ex_mem_wr_mem   ? BUS_STORE
                                 : in.ex_mem_rd_mem ? BUS_LOAD
                                                    : BUS_IDLE,
            .mem_stage_addr = in.ex_mem_alu_result,
            .mem_stage_store_data = in.ex_mem_rega};
  }

  // A load takes the whole line returned in its request cycle; everything else passes its ALU result on.
  static constexpr mem_stage_outputs outputs(const mem_stage_request_inputs& in,
                                             const mem_stage_reply_inputs& mem) {
    return {.mem_stage_result = in.ex_mem_rd_mem ? mem.mem_load_data : in.ex_mem_alu_result};
  }
};

}  // namespace coresim::base
