// Execute stage of the out-of-order core: two lanes, each with operand
// selection, an ALU, a branch-condition unit and a four-stage multiplier, and
// one arbiter that hands each lane's result to the complete stage.
//
// Everything but the multipliers is combinational, computed from the ex_
// registers (two issue_ports), the load/store queue's returning load and the
// multipliers' last stages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/arbiter.h"
#include "core/mult.h"
#include "core/sys_defs.h"
#include "isa/alu.h"
#include "isa/brcond.h"
#include "isa/fields.h"
#include "isa/operand_mux.h"
#include "sim/bits.h"

namespace coresim::ooo {

// The combinational values of one lane in the current cycle.
struct ex_lane {
  uint64_t mem_disp = 0;     // IR[15:0] sign-extended
  uint64_t br_disp = 0;      // IR[20:0] x 4 sign-extended
  uint64_t alu_imm = 0;      // IR[20:13] zero-extended
  uint64_t opa_mux_out = 0;  // operand A
  uint64_t opb_mux_out = 0;  // operand B
  uint64_t alu_result = 0;
  bool brcond_result = false;  // the condition of a conditional branch, else 0
  bool branch_taken = false;
  bool mispredict = false;   // meaningful only with branch_done (0 for a non-branch)
  bool mult_start = false;   // a multiply enters the lane's multiplier at the edge
  bool alu_done = false;     // the lane completes its own instruction
  bool branch_done = false;  // ... and it is a branch
  bool mem_issue = false;    // a load or store goes to the load/store queue

  bool operator==(const ex_lane&) const = default;
};

struct ex_stage_inputs {
  issue_port ex_1{};  // the ex_ registers of lane 1
  issue_port ex_2{};  // ... and lane 2
  // Whether ex_k holds the empty slot (all zeros: what the station issues
  // when it grants nothing, and what a clear leaves), kept beside the ex_
  // registers by the logic that loads them: 1 promises the empty slot, 0
  // promises nothing, and the lane then reads the slot whatever it holds.
  bool ex_1_empty = false;
  bool ex_2_empty = false;
  lsq_load_result load_result{};  // the load/store queue's returning load, to lane 2
  // Clears in-flight multiplies at the edge (the core drives it with reset
  // OR flush OR halted), so a product of a squashed multiply never completes
  // under a tag handed out again.
  bool reset = false;
  bool operator==(const ex_stage_inputs&) const = default;
};

// Everything the execute stage drives in one cycle.
struct ex_stage_outputs {
  result_lane result_lane_1{};
  result_lane result_lane_2{};
  ex_mem_lane ex_mem_lane_1{};
  ex_mem_lane ex_mem_lane_2{};
  bool issue_stall_1 = false;
  bool issue_stall_2 = false;
  // Nets inside the stage that its multipliers take at the edge: each lane's
  // start and the hold of mult_2. The operands, NPC and tag beside the start
  // the edge reads from the ex_ slots (ex_stage::mult_input).
  bool mult_start_1 = false;
  bool mult_start_2 = false;
  bool mult_hold_2 = false;
  // Lane k's result, memory lane and multiplier start hold something other
  // than what an idle lane drives: an empty slot with no product leaving its
  // multiplier (nor, lane 2, a load returning), which drives all zeros. While
  // the flag is 0, a settle of the nets in place that finds the lane idle
  // again has nothing to drive.
  bool lane_1_busy = false;
  bool lane_2_busy = false;

  bool operator==(const ex_stage_outputs&) const = default;
};

template <core_config C>
class ex_stage {
 public:
  // MULQ goes to the lane's multiplier; the ALU has no operation for it.
  using lane_alu = alu<mulq_unit::multiplier>;

  // The stalls, the lanes' results to the cm_ registers and their memory
  // lanes to the load/store queue. A finished product (lane 1, 2) or a
  // returning load (lane 2) takes the lane, and the lane's own instruction
  // waits in its ex_ slot.
  ex_stage_outputs outputs(const ex_stage_inputs& in) const {
    ex_stage_outputs out;
    outputs(in, out);
    return out;
  }

  // The same outputs, driven into `out` in place (the top level's nets). An
  // idle lane whose nets already hold its zeros (lane_k_busy 0) keeps them.
  void outputs(const ex_stage_inputs& in, ex_stage_outputs& out) const { outputs(in, in.load_result, out); }

  // The same, with the returning load read in place where the load/store
  // queue drives it (in.load_result is not read): the core's form.
  void outputs(const ex_stage_inputs& in, const lsq_load_result& load, ex_stage_outputs& out) const {
    // A multiplier whose last stage holds no product drives done 0, and the
    // arbiter reads its other outputs only with done: the lane then sees it
    // as idle_mult, and the product's registers are read only as it leaves.
    if (mult_1.done())
      settle_lane_1(in, out, mult_1.outputs());
    else
      settle_lane_1(in, out, idle_mult);
    if (mult_2.done())
      settle_lane_2(in, load, out, mult_2.outputs());
    else
      settle_lane_2(in, load, out, idle_mult);
  }

  // The multipliers are the only registers. They take the lanes' multiplier
  // starts and mult_2's hold from the outputs settled for this cycle and
  // their operands from the ex_ slots (mult_input), and clock only the
  // stages that hold or receive a multiply: a multiplier with none in flight
  // and none starting is not clocked, nor are its inputs formed.
  //
  // The stages' data registers load only with a start (rising_edge_gated),
  // so at an edge that starts nothing the operands are not read: the edge
  // forms them only for a start.
  void rising_edge(const ex_stage_inputs& in, const ex_stage_outputs& settled) {
    if (settled.mult_start_1)
      mult_1.rising_edge_in_flight({.op = mult_input(in.ex_1, true), .reset = in.reset});
    else if (mult_1.in_flight_any())
      mult_1.rising_edge_in_flight({.reset = in.reset});
    if (settled.mult_start_2)
      mult_2.rising_edge_in_flight(
          {.op = mult_input(in.ex_2, true), .stall = settled.mult_hold_2, .reset = in.reset});
    else if (mult_2.in_flight_any())
      mult_2.rising_edge_in_flight({.stall = settled.mult_hold_2, .reset = in.reset});
  }

  // What lane k starts in its multiplier: its start, operands, NPC and tag.
  // The operands are the lane's operand multiplexers on its ex_ slot; the
  // edge forms them again from the slot, which has not changed since the
  // settle, rather than the settle driving them into the nets.
  [[gnu::always_inline]] static constexpr mult_operation mult_input(const issue_port& ex, bool start) {
    const operand_mux_inputs mux = operands(ex);
    return {start, opa_mux_out(mux), opb_mux_out(mux), ex.inst.NPC, ex.dest_reg};
  }

 private:
  // Lane 1 and its arbitration, with m1 the outputs of mult_1.
  [[gnu::always_inline]] void settle_lane_1(const ex_stage_inputs& in, ex_stage_outputs& out,
                                            const mult_stage_outputs& m1) const {
    out.issue_stall_1 = arbiter_0.issue_stall_1(m1);
    if (in.ex_1_empty) {
      const bool idle = !m1.done;
      if (idle && !out.lane_1_busy) return;
      arbiter_0.drive_result_lane_1(m1, empty_offer, out.result_lane_1);
      out.ex_mem_lane_1 = {};  // empty_mem_lane
      out.mult_start_1 = false;
      out.lane_1_busy = !idle;
    } else {
      const ex_lane l1 = lane(in.ex_1, out.issue_stall_1, alu_1, brcond_1);
      arbiter_0.drive_result_lane_1(m1, offer(in.ex_1, l1), out.result_lane_1);
      drive_mem_lane(in.ex_1, l1, out.ex_mem_lane_1);
      out.mult_start_1 = l1.mult_start;
      out.lane_1_busy = true;
    }
  }

  // Lane 2 and its arbitration, with m2 the outputs of mult_2 and the
  // returning load.
  [[gnu::always_inline]] void settle_lane_2(const ex_stage_inputs& in, const lsq_load_result& load,
                                            ex_stage_outputs& out, const mult_stage_outputs& m2) const {
    out.issue_stall_2 = arbiter_0.issue_stall_2(m2, load);
    out.mult_hold_2 = arbiter_0.mult_hold_2(m2, load);
    if (in.ex_2_empty) {
      const bool idle = !m2.done && !load.valid;
      if (idle && !out.lane_2_busy) return;
      arbiter_0.drive_result_lane_2(m2, load, empty_offer, out.result_lane_2);
      out.ex_mem_lane_2 = {};  // empty_mem_lane
      out.mult_start_2 = false;
      out.lane_2_busy = !idle;
    } else {
      const ex_lane l2 = lane(in.ex_2, out.issue_stall_2, alu_2, brcond_2);
      arbiter_0.drive_result_lane_2(m2, load, offer(in.ex_2, l2), out.result_lane_2);
      drive_mem_lane(in.ex_2, l2, out.ex_mem_lane_2);
      out.mult_start_2 = l2.mult_start;
      out.lane_2_busy = true;
    }
  }

  [[gnu::always_inline]] static constexpr ex_lane lane(const issue_port& ex, bool issue_stall,
                                                       const lane_alu& a, const brcond& b) {
    ex_lane l{};
    l.mem_disp = mem_disp(ex.inst.IR);
    l.br_disp = br_disp(ex.inst.IR);
    l.alu_imm = alu_imm(ex.inst.IR);

    const operand_mux_inputs mux = operands(ex);
    l.opa_mux_out = opa_mux_out(mux);
    l.opb_mux_out = opb_mux_out(mux);
    l.alu_result = a.result({.opa = l.opa_mux_out, .opb = l.opb_mux_out, .func = ex.inst.alu_func});

    // Only a branch resolves, and only a conditional one looks at its
    // condition; any other instruction is not taken and, as it completes no
    // branch, has no misprediction to report.
    bool brcond_result = false;
    bool branch_taken = false;
    bool mispredict = false;
    if (ex.inst.cond_branch || ex.inst.uncond_branch) {
      brcond_result = ex.inst.cond_branch && b.condition(ex.rega, brcond_func_field(ex.inst.IR));
      branch_taken = ex.inst.uncond_branch || brcond_result;
      // A taken branch is mispredicted when its target is not its predicted
      // PC, and an unconditional one also when fetch went on at a
      // target-buffer entry other than that PC, whatever its target.
      const bool went_elsewhere = ex.inst.uncond_branch && ex.inst.btb_mismatch;
      mispredict = branch_taken ? l.alu_result != ex.inst.PPC || went_elsewhere : ex.inst.PPC != ex.inst.NPC;
    }
    l.brcond_result = brcond_result;
    l.branch_taken = branch_taken;
    l.mispredict = mispredict;

    // The lane's control is AND and OR gates on the slot's flags, formed
    // without branches: every term is one bit, read whatever the others are.
    // A multiply and a load do not complete in the lane: the multiplier and
    // the load/store queue complete them.
    const bool go = ex.valid & !issue_stall;
    const bool mulq = (ex.inst.alu_func & 31u) == ALU_MULQ;
    l.mem_issue = (ex.inst.rd_mem | ex.inst.wr_mem) & !issue_stall;
    l.mult_start = go & mulq;
    l.alu_done = go & !(mulq | ex.inst.rd_mem);
    l.branch_done = go & (ex.inst.cond_branch | ex.inst.uncond_branch);
    return l;
  }

  static constexpr operand_mux_inputs operands(const issue_port& ex) {
    return {.opa_select = ex.inst.opa_select,
            .opb_select = ex.inst.opb_select,
            .IR = ex.inst.IR,
            .NPC = ex.inst.NPC,
            .rega = ex.rega,
            .regb = ex.regb};
  }

  static constexpr lane_offer offer(const issue_port& ex, const ex_lane& l) {
    return {.slot = ex,
            .alu_result = l.alu_result,
            .alu_done = l.alu_done,
            .branch_done = l.branch_done,
            .branch_taken = l.branch_taken,
            .mispredict = l.mispredict};
  }

  static constexpr ex_mem_lane mem_lane(const issue_port& ex, const ex_lane& l) {
    return {.valid = l.mem_issue,
            .tag = ex.dest_reg,
            .data = ex.rega,
            .address = l.alu_result,
            .NPC = ex.inst.NPC};
  }

  // The same memory lane, driven into `m` in place: the slot's bytes from
  // its valid to its operand A (valid, tag, padding, data) copied as one
  // block onto the lane's valid, tag and data, then valid set, the address
  // and the NPC. The lane's padding holds the slot's, which no reader sees.
  static void drive_mem_lane(const issue_port& ex, const ex_lane& l, ex_mem_lane& m) {
    std::memcpy(static_cast<void*>(&m), reinterpret_cast<const char*>(&ex) + offsetof(issue_port, valid),
                mem_block);
    m.valid = l.mem_issue;
    m.address = l.alu_result;
    m.NPC = ex.inst.NPC;
  }
  static constexpr std::size_t mem_block = offsetof(ex_mem_lane, data) + sizeof(uint64_t);
  static_assert(offsetof(ex_mem_lane, valid) == 0 &&
                offsetof(issue_port, dest_reg) - offsetof(issue_port, valid) == offsetof(ex_mem_lane, tag) &&
                offsetof(issue_port, rega) - offsetof(issue_port, valid) == offsetof(ex_mem_lane, data) &&
                offsetof(issue_port, valid) + mem_block <= sizeof(issue_port) &&
                std::is_trivially_copyable_v<ex_mem_lane>);

  // An empty ex_ slot drives the same values every cycle. They are the
  // lane's logic worked out once for that slot, and they do not depend on
  // the issue stall: with valid, rd_mem and wr_mem at 0 the lane starts,
  // completes and sends nothing either way. A slot not flagged empty goes
  // through the lane's logic in full, which drives the same values for the
  // empty slot.
  static constexpr mult_stage_outputs idle_mult{};
  static constexpr issue_port empty_slot{};
  static constexpr ex_lane empty_lane = lane(empty_slot, false, lane_alu{}, brcond{});
  static constexpr lane_offer empty_offer = offer(empty_slot, empty_lane);
  static constexpr ex_mem_lane empty_mem_lane = mem_lane(empty_slot, empty_lane);
  // The empty slot's memory lane is all zeros, and is driven as such; it
  // starts no multiply.
  static_assert(empty_mem_lane == ex_mem_lane{} && !empty_lane.mult_start);

  lane_alu alu_1{};
  lane_alu alu_2{};
  mult mult_1{};
  mult mult_2{};
  arbiter arbiter_0{};
  brcond brcond_1{};
  brcond brcond_2{};
};

}  // namespace coresim::ooo
