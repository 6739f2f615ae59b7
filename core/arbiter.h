// The result arbiter of the execute stage, which shares each lane's output
// between its producers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/mult_stage.h"
#include "core/sys_defs.h"
#include "isa/fields.h"
#include "sim/bits.h"

namespace coresim::ooo {

// What a lane's own instruction offers the arbiter.
struct lane_offer {
  // The ex_ slot, read in place: its instruction's NPC, IR and pattern
  // index, and its destination tag.
  const issue_port& slot;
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
    result_lane r;
    drive_result_lane_1(mult_1, own, r);
    return r;
  }

  result_lane result_lane_2(const mult_stage_outputs& mult_2, const lsq_load_result& load,
                            const lane_offer& own) const {
    result_lane r;
    drive_result_lane_2(mult_2, load, own, r);
    return r;
  }

  // The same results, driven into `r` in place (the top level's nets): each
  // field is formed from the producers first and then written once, with no
  // whole result built aside and copied.
  void drive_result_lane_1(const mult_stage_outputs& mult_1, const lane_offer& own, result_lane& r) const {
    if (mult_1.done)
      drive_product(mult_1, own.slot.inst.pht_index, r);
    else
      drive_own_result(own, r);
  }

  void drive_result_lane_2(const mult_stage_outputs& mult_2, const lsq_load_result& load,
                           const lane_offer& own, result_lane& r) const {
    // The load's own next PC, kept in its queue entry, so that its writeback
    // line names the load.
    if (load.valid)
      drive_not_a_branch(load.tag, load.NPC, load.value, own.slot.inst.pht_index, r);
    else if (mult_2.done)
      drive_product(mult_2, own.slot.inst.pht_index, r);
    else
      drive_own_result(own, r);
  }

 private:
  // A product or a load: no branch, the value also shows as the computed PC,
  // and the pattern index is the lane's own instruction's.
  static void drive_not_a_branch(rob_tag tag, uint64_t NPC, uint64_t value, uint8_t pht_idx, result_lane& r) {
    r.tag = tag;
    r.valid = true;
    r.result = value;
    r.payload.NPC = NPC;
    r.payload.CPC = value;
    r.payload.branch_result = BR_NONE;
    r.payload.pht_index = pht_idx;
    r.payload.mispredict = false;
  }

  static void drive_product(const mult_stage_outputs& m, uint8_t pht_idx, result_lane& r) {
    drive_not_a_branch(m.dest_reg_out, m.NPC_out, m.product_out, pht_idx, r);
  }

  // Opcodes whose result is the link value (the next PC): the jump group, BR, BSR.
  static bool writes_link(uint32_t IR) {
    const uint8_t op = opcode_field(IR);
    return op == 0x1a || op == 0x30 || op == 0x34;
  }

  // The lane's own instruction: a completed branch reports its direction and
  // misprediction and writes its link, anything else its ALU result, and a
  // HALT word shows as such.
  //
  // The slot's pattern index and destination tag pass through unchanged.
  // They and the bytes between them (the target-buffer flag, the slot's
  // valid, padding) are copied as one block onto the lane's pattern index
  // and tag, and the fields that block also lands on (the branch result,
  // mispredict bit and valid) are then set: the lane's padding holds the
  // slot's, which no reader of a lane sees.
  static void drive_own_result(const lane_offer& own, result_lane& r) {
    const bool branch = own.branch_done;
    const uint32_t IR = own.slot.inst.IR;
    const uint64_t NPC = own.slot.inst.NPC;
    const uint64_t alu_result = own.alu_result;
    const uint8_t taken = own.branch_taken ? BR_TAKEN : BR_NOT_TAKEN;
    const uint8_t other = IR == HALT_WORD ? BR_HALT : BR_NONE;
    const bool valid = branch || own.alu_done;
    const bool mispredict = branch && own.mispredict;
    const uint64_t result = branch && writes_link(IR) ? NPC : alu_result;
    std::memcpy(reinterpret_cast<char*>(&r) + lane_pht_at,
                reinterpret_cast<const char*>(&own.slot) + slot_pht_at, passed_through);
    r.valid = valid;
    r.result = result;
    r.payload.NPC = NPC;
    r.payload.CPC = alu_result;
    r.payload.branch_result = branch ? taken : other;
    r.payload.mispredict = mispredict;
  }

  // The block: from the pattern index to the tag, rounded up to 16 bytes,
  // which in the lane end where its result begins.
  static constexpr std::size_t slot_pht_at = offsetof(issue_port, inst) + offsetof(instruction, pht_index);
  static constexpr std::size_t lane_pht_at =
      offsetof(result_lane, payload) + offsetof(completion_payload, pht_index);
  static constexpr std::size_t passed_through = 16;
  static_assert(offsetof(issue_port, valid) - slot_pht_at == offsetof(result_lane, valid) - lane_pht_at &&
                offsetof(issue_port, dest_reg) - slot_pht_at == offsetof(result_lane, tag) - lane_pht_at);
  static_assert(offsetof(result_lane, tag) < lane_pht_at + passed_through &&
                lane_pht_at + passed_through <= offsetof(result_lane, result) &&
                slot_pht_at + passed_through <= sizeof(issue_port));
  // The other lane fields the block lands on, set after it.
  static_assert(offsetof(completion_payload, branch_result) == offsetof(completion_payload, pht_index) + 1 &&
                offsetof(completion_payload, mispredict) == offsetof(completion_payload, pht_index) + 2);
  static_assert(std::is_trivially_copyable_v<result_lane> && std::is_trivially_copyable_v<issue_port>);
};

}  // namespace coresim::ooo
