// Tagged memory stage: the memory stage of a five-stage in-order pipeline,
// for a memory whose loads return some cycles after acceptance under the tag
// the memory gave them. It turns the stage's load or store into a bus
// request, keeps the tag of its outstanding load, stalls until a load's data
// has returned or a store has been accepted, and hands on the loaded word or
// the ALU result. A module of its own: no core instantiates it (the in-order
// core's memory stage is base/mem_stage.h). Its loads need a latency of at
// least one cycle: a line returned in the acceptance cycle is compared with a
// tag not yet stored and is missed.
//
// Two steps, one input struct each: the request from the instruction in the
// stage (before the memory answers), then the stall and result from the
// memory's answer; outputs() and the edge take both.
#pragma once
#include <cstdint>

#include "core/sys_defs.h"

namespace coresim::ooo {

// The instruction in the stage.
struct tagged_mem_stage_request_inputs {
  bool rd_mem = false;
  bool wr_mem = false;
  uint64_t mem_alu_result = 0;
  uint64_t mem_rega = 0;

  bool operator==(const tagged_mem_stage_request_inputs&) const = default;
};
// The memory's answer of this cycle (mem_response gated by this stage's grant).
struct tagged_mem_stage_reply_inputs {
  bool reset = false;
  uint8_t mem_response = 0;
  uint64_t mem_load_data = 0;
  uint8_t mem_load_tag = 0;

  bool operator==(const tagged_mem_stage_reply_inputs&) const = default;
};
// The stage's request on the memory bus.
struct tagged_mem_stage_bus_request {
  uint8_t mem_stage_command = BUS_IDLE;
  uint64_t mem_stage_addr = 0;
  uint64_t mem_stage_store_data = 0;

  bool operator==(const tagged_mem_stage_bus_request&) const = default;
};
struct tagged_mem_stage_inputs {
  tagged_mem_stage_request_inputs request{};
  tagged_mem_stage_reply_inputs reply{};

  bool operator==(const tagged_mem_stage_inputs&) const = default;
};
struct tagged_mem_stage_outputs {
  uint64_t mem_stage_result = 0;
  bool mem_stage_stall = false;

  bool operator==(const tagged_mem_stage_outputs&) const = default;
};

class tagged_mem_stage {
 public:
  // Nothing new is sent while a load waits; a store is tested before a load.
  tagged_mem_stage_bus_request mem_stage_request(const tagged_mem_stage_request_inputs& in) const {
    uint8_t command = BUS_IDLE;
    if (outstanding_tag == 0) command = in.wr_mem ? BUS_STORE : in.rd_mem ? BUS_LOAD : BUS_IDLE;
    return {command, in.mem_alu_result, in.mem_rega};
  }

  tagged_mem_stage_outputs outputs(const tagged_mem_stage_inputs& both) const {
    const tagged_mem_stage_request_inputs& in = both.request;
    const tagged_mem_stage_reply_inputs& mem = both.reply;
    const bool done = load_done(mem);
    return {.mem_stage_result = in.rd_mem ? mem.mem_load_data : in.mem_alu_result,
            .mem_stage_stall = (in.rd_mem && !done) || (in.wr_mem && mem.mem_response == 0)};
  }

  void rising_edge(const tagged_mem_stage_inputs& both) {
    const tagged_mem_stage_request_inputs& in = both.request;
    const tagged_mem_stage_reply_inputs& mem = both.reply;
    if (mem.reset)
      outstanding_tag = 0;
    else if (tag_load_enable(in, mem))
      outstanding_tag = static_cast<uint8_t>(mem.mem_response & 0xf);
  }

  uint8_t outstanding_tag_out() const { return outstanding_tag; }

 private:
  bool load_done(const tagged_mem_stage_reply_inputs& mem) const {
    return mem.mem_load_tag != 0 && mem.mem_load_tag == outstanding_tag;
  }
  bool tag_load_enable(const tagged_mem_stage_request_inputs& in,
                       const tagged_mem_stage_reply_inputs& mem) const {
    return in.rd_mem && (outstanding_tag == 0 || outstanding_tag == mem.mem_load_tag);
  }

  uint8_t outstanding_tag = 0;  // 4 bits; 0 = no load outstanding
};

}  // namespace coresim::ooo
