// The result arbiter of the execute stage, which shares each lane's output
// between its producers.
#pragma once
#include <cstdint>

#include "core/mult_stage.h"
#include "core/sys_defs.h"
#include "isa/fields.h"
#include "sim/bits.h"

namespace coresim::ooo {

// What a lane's own instruction offers the arbiter.
struct lane_offer {
  // The ex_ slot's instruction, read in place: its NPC, IR and pattern index.
  const instruction& inst;
  rob_tag dest_reg = 0;  // ex_dest_reg
  uint64_t alu_result = 0;
  bool alu_done = false;
  bool branch_done = false;
  bool branch_taken = false;
  bool mispredict = false;
};

// Gives each lane's output to one producer a cycle, by fixed priority:
// lane 1: mult_1 product, own instruction;
// lane 2: load result, mult_2 product, own instruction.
// Stateless; the stalls depend only on the producers, never on the lane's slot.
class arbiter {
 public:
  bool issue_stall_1(const mult_stage_outputs& mult_1) const { return mult_1.done; }
  bool issue_stall_2(const mult_stage_outputs& mult_2, const lsq_load_result& load) const {
    return load.valid || mult_2.done;
  }
  // Freezes mult_2 while a finished product waits behind a load result.
  bool mult_hold_2(const mult_stage_outputs& mult_2, const lsq_load_result& load) const {
    return load.valid && mult_2.done;
  }

  result_lane result_lane_1(const mult_stage_outputs& mult_1, const lane_offer& own) const {
    if (mult_1.done) return product(mult_1, own.inst.pht_index);
    return own_result(own);
  }

  result_lane result_lane_2(const mult_stage_outputs& mult_2, const lsq_load_result& load,
                            const lane_offer& own) const {
    // The load's own next PC, kept in its queue entry, so that its writeback
    // line names the load.
    if (load.valid)
      return {.tag = load.tag,
              .valid = true,
              .result = load.value,
              .payload = not_a_branch(load.NPC, load.value, own.inst.pht_index)};
    if (mult_2.done) return product(mult_2, own.inst.pht_index);
    return own_result(own);
  }

 private:
  // A product or a load: no branch, the value also shows as the computed PC,
  // and the pattern index is the lane's own instruction's.
  static completion_payload not_a_branch(uint64_t NPC, uint64_t value, uint8_t pht_idx) {
    return {.NPC = NPC, .CPC = value, .branch_result = BR_NONE, .pht_index = pht_idx, .mispredict = false};
  }

  static result_lane product(const mult_stage_outputs& m, uint8_t pht_idx) {
    return {.tag = m.dest_reg_out,
            .valid = true,
            .result = m.product_out,
            .payload = not_a_branch(m.NPC_out, m.product_out, pht_idx)};
  }

  // Opcodes whose result is the link value (the next PC): the jump group, BR, BSR.
  static bool writes_link(uint32_t IR) {
    const uint8_t op = opcode_field(IR);
    return op == 0x1a || op == 0x30 || op == 0x34;
  }

  static result_lane own_result(const lane_offer& own) {
    result_lane r{};
    r.tag = own.dest_reg;
    r.payload = {.NPC = own.inst.NPC, .CPC = own.alu_result, .pht_index = own.inst.pht_index};
    if (own.branch_done) {
      r.valid = true;
      r.payload.mispredict = own.mispredict;
      r.payload.branch_result = own.branch_taken ? BR_TAKEN : BR_NOT_TAKEN;
      r.result = writes_link(own.inst.IR) ? own.inst.NPC : own.alu_result;
    } else {
      r.valid = own.alu_done;
      r.payload.branch_result = own.inst.IR == HALT_WORD ? BR_HALT : BR_NONE;
      r.result = own.alu_result;
    }
    return r;
  }
};

}  // namespace coresim::ooo
