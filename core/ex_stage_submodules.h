// Building blocks of the execute stage: the integer ALU, the branch-condition
// unit, one stage of the pipelined multiplier, the four-stage multiplier, and
// the result arbiter that shares each lane's output between its producers.
#pragma once
#include <array>
#include <cstdint>

#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

// What the ALU yields for a function code without an operation (MULQ, whose
// product comes from the multiplier, and 17..31).
constexpr uint64_t ALU_NO_OPERATION = 0xdeadbeef'baadbeefull;
// What operand B shows for select code 3, which the decoder never produces.
constexpr uint64_t OPB_NO_SOURCE = 0xbaadbeef'deadbeefull;

// 64-bit integer unit of one lane. Also computes addresses and branch and jump
// targets (ADDQ / AND with the operands the lane selects).
class alu {
 public:
  constexpr uint64_t result(uint64_t opa, uint64_t opb, uint8_t func) const {
    const unsigned s = static_cast<unsigned>(opb & 63);
    switch (func & 31u) {
      case ALU_ADDQ: return opa + opb;
      case ALU_SUBQ: return opa - opb;
      case ALU_AND: return opa & opb;
      case ALU_BIC: return opa & ~opb;
      case ALU_BIS: return opa | opb;
      case ALU_ORNOT: return opa | ~opb;
      case ALU_XOR: return opa ^ opb;
      case ALU_EQV: return opa ^ ~opb;
      case ALU_SRL: return opa >> s;
      case ALU_SLL: return opa << s;
      case ALU_SRA: {
        // The sign word shifted left by 64 - s; by 64 (s = 0) it is gone.
        const uint64_t sign_word = bit(opa, 63) ? ~uint64_t{0} : 0;
        const uint64_t sign_fill = s == 0 ? 0 : sign_word << (64 - s);
        return (opa >> s) | sign_fill;
      }
      case ALU_CMPEQ: return opa == opb;
      case ALU_CMPLT: return signed_lt(opa, opb);
      case ALU_CMPLE: return signed_lt(opa, opb) || opa == opb;
      case ALU_CMPULT: return opa < opb;
      case ALU_CMPULE: return opa <= opb;
      default: return ALU_NO_OPERATION;  // MULQ and 17..31
    }
  }

 private:
  // Two's-complement a < b: equal sign bits compare unsigned, else a's sign.
  static constexpr bool signed_lt(uint64_t a, uint64_t b) {
    return bit(a, 63) == bit(b, 63) ? a < b : bit(a, 63);
  }
};

// Branch condition from the low three opcode bits (IR[28:26]) and the value of
// Ra: bits 1:0 pick the test, bit 2 inverts it.
class brcond {
 public:
  constexpr bool condition(uint64_t reg_value, uint8_t func) const {
    bool c = false;
    switch (func & 3u) {
      case 0: c = !bit(reg_value, 0); break;                     // BLBC
      case 1: c = reg_value == 0; break;                         // BEQ
      case 2: c = bit(reg_value, 63); break;                     // BLT
      default: c = bit(reg_value, 63) || reg_value == 0; break;  // BLE
    }
    return bit(func, 2) ? !c : c;
  }
};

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

  static result_lane product(const mult_stage_out& m, uint8_t pht_idx) {
    return {.tag = m.dest_reg_out,
            .valid = true,
            .result = m.product_out,
            .payload = not_a_branch(m.NPC_out, m.product_out, pht_idx)};
  }

  // Opcodes whose result is the link value (the next PC): the jump group, BR, BSR.
  static bool writes_link(uint32_t IR) {
    const uint32_t op = static_cast<uint32_t>(bits(IR, 31, 26));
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
