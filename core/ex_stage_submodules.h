// Building blocks of the execute stage: one stage of the pipelined
// multiplier, the four-stage multiplier, and the result arbiter that shares
// each lane's output between its producers. The ALU and the branch-condition
// unit are the instruction set's (isa/).
#pragma once
#include <array>
#include <cstdint>

#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

// ------------------------------------------------------------------ multiplier
// Inputs of one multiplier stage.
struct mult_stage_in {
  bool start = false;       // a multiply enters the stage at this edge
  uint64_t product_in = 0;  // running sum from the previous stage
  uint64_t mplier_in = 0;   // multiplier bits not yet used, lowest 16 next
  uint64_t mcand_in = 0;    // multiplicand, already shifted into place
  uint64_t NPC_in = 0;
  rob_tag dest_reg_in = 0;
  bool stall = false;  // holds the stage
  bool reset = false;  // clears `done`, also while held
};

// Outputs of one multiplier stage.
struct mult_stage_out {
  uint64_t product_out = 0;  // prod_in_reg + partial_prod_reg
  uint64_t mplier_out = 0;
  uint64_t mcand_out = 0;
  uint64_t NPC_out = 0;
  rob_tag dest_reg_out = 0;
  bool done = false;
};

// One stage: adds 16 more bits' worth of partial product to the running sum.
// Only `done` has a reset; the data registers load at every edge that is not
// held and mean something only while `done` is 1.
class mult_stage {
 public:
  mult_stage_out outputs() const {
    return {prod_in_reg + partial_prod_reg, mplier_out, mcand_out, NPC_out, dest_reg_out, done};
  }

  void rising_edge(const mult_stage_in& in) {
    // Reset clears the done flag, also while the stage is held.
    if (in.reset) {
      done = false;
    } else if (!in.stall) {
      done = in.start;
    }
    if (in.stall) return;
    // The data registers have no reset.
    prod_in_reg = in.product_in;
    partial_prod_reg = bits(in.mplier_in, 15, 0) * in.mcand_in;
    mplier_out = in.mplier_in >> 16;
    mcand_out = in.mcand_in << 16;
    NPC_out = in.NPC_in;
    dest_reg_out = in.dest_reg_in;
  }

 private:
  uint64_t prod_in_reg = 0;
  uint64_t partial_prod_reg = 0;
  uint64_t mplier_out = 0;
  uint64_t mcand_out = 0;
  uint64_t NPC_out = 0;
  rob_tag dest_reg_out = 0;
  bool done = false;
};

// What a lane starts in its multiplier.
struct mult_in {
  bool start = false;   // mult_start of the lane
  uint64_t mcand = 0;   // operand A
  uint64_t mplier = 0;  // operand B
  uint64_t NPC = 0;
  rob_tag dest_reg = 0;

  bool operator==(const mult_in&) const = default;
};

// What the multiplier takes at an edge.
struct mult_inputs {
  mult_in op{};        // what the lane starts
  bool stall = false;  // holds every stage
  bool reset = false;  // clears every stage's done flag
};

// Four-stage pipelined multiplier: the low 64 bits of mcand x mplier leave
// stage 3 four cycles after the start. All stages share stall and reset.
class mult {
 public:
  static constexpr unsigned stages = 4;

  // The last stage: done, product_out, NPC_out, dest_reg_out are its outputs.
  mult_stage_out outputs() const { return mstage[stages - 1].outputs(); }

  void rising_edge(const mult_inputs& in) {
    // Every stage loads from the previous stage's outputs before the edge.
    // Clocking the last stage first lets each stage read its predecessor's
    // outputs before they change, with no copy of the whole pipeline. The
    // loop is unrolled, one copy per stage.
#pragma GCC unroll 4
    for (unsigned k = stages - 1; k > 0; --k) {
      const mult_stage_out p = mstage[k - 1].outputs();
      mstage[k].rising_edge({.start = p.done,
                             .product_in = p.product_out,
                             .mplier_in = p.mplier_out,
                             .mcand_in = p.mcand_out,
                             .NPC_in = p.NPC_out,
                             .dest_reg_in = p.dest_reg_out,
                             .stall = in.stall,
                             .reset = in.reset});
    }
    mstage[0].rising_edge({.start = in.op.start,
                           .product_in = 0,
                           .mplier_in = in.op.mplier,
                           .mcand_in = in.op.mcand,
                           .NPC_in = in.op.NPC,
                           .dest_reg_in = in.op.dest_reg,
                           .stall = in.stall,
                           .reset = in.reset});
  }

 private:
  std::array<mult_stage, stages> mstage{};
};

// ------------------------------------------------------------------- arbiter
// What a lane's own instruction offers the arbiter.
struct lane_offer {
  instruction inst{};    // the ex_ slot's instruction: its NPC, IR and pattern index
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
  bool issue_stall_1(const mult_stage_out& mult_1) const { return mult_1.done; }
  bool issue_stall_2(const mult_stage_out& mult_2, const lsq_load_result& load) const {
    return load.valid || mult_2.done;
  }
  // Freezes mult_2 while a finished product waits behind a load result.
  bool mult_hold_2(const mult_stage_out& mult_2, const lsq_load_result& load) const {
    return load.valid && mult_2.done;
  }

  result_lane result_lane_1(const mult_stage_out& mult_1, const lane_offer& own) const {
    if (mult_1.done) return product(mult_1, own.inst.pht_index);
    return own_result(own);
  }

  result_lane result_lane_2(const mult_stage_out& mult_2, const lsq_load_result& load,
                            const lane_offer& own) const {
    if (load.valid) {
      // The load's own next PC, kept in its queue entry, so that its
      // writeback line names the load.
      result_lane r{};
      r.tag = load.tag;
      r.result = load.value;
      r.CPC = load.value;
      r.NPC = load.NPC;
      r.branch_result = BR_NONE;
      r.mispredict = false;
      r.pht_index = own.inst.pht_index;
      r.valid = true;
      return r;
    }
    if (mult_2.done) return product(mult_2, own.inst.pht_index);
    return own_result(own);
  }

 private:
  static result_lane product(const mult_stage_out& m, uint8_t pht_idx) {
    result_lane r{};
    r.tag = m.dest_reg_out;
    r.result = m.product_out;
    r.CPC = m.product_out;
    r.NPC = m.NPC_out;
    r.branch_result = BR_NONE;
    r.mispredict = false;
    r.pht_index = pht_idx;
    r.valid = true;
    return r;
  }

  // Opcodes whose result is the link value (the next PC): the jump group, BR, BSR.
  static bool writes_link(uint32_t IR) {
    const uint32_t op = static_cast<uint32_t>(bits(IR, 31, 26));
    return op == 0x1a || op == 0x30 || op == 0x34;
  }

  static result_lane own_result(const lane_offer& own) {
    result_lane r{};
    r.tag = own.dest_reg;
    r.NPC = own.inst.NPC;
    r.CPC = own.alu_result;
    r.pht_index = own.inst.pht_index;
    if (own.branch_done) {
      r.valid = true;
      r.mispredict = own.mispredict;
      r.branch_result = own.branch_taken ? BR_TAKEN : BR_NOT_TAKEN;
      r.result = writes_link(own.inst.IR) ? own.inst.NPC : own.alu_result;
    } else {
      r.valid = own.alu_done;
      r.mispredict = false;
      r.branch_result = own.inst.IR == HALT_WORD ? BR_HALT : BR_NONE;
      r.result = own.alu_result;
    }
    return r;
  }
};

}  // namespace coresim::ooo
