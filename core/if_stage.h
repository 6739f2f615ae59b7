// Fetch stage: the fetch PC, two-wide fetch from the aligned 64-bit word that
// holds it, the predictor `branch_predictor_0` and the target buffer
// `branch_target_buffer_0`, and the next-PC priority (retirement redirect,
// stall, predicted-taken slot 1, slot 2, sequential).
//
// Its outputs depend on the decoders' branch kinds of the same cycle, which
// depend on its own slots, so the combinational logic comes in steps, in the
// order the top level evaluates them; each step takes only the inputs
// settled before it:
//   fetch_address()            registers only -> instruction cache
//   look_up()                  registers only: the predictor's and the target
//                              buffer's read ports at both slots' PC indices
//   slot_1(fetch)              the fetch side -> fetch packet slot 1 -> decoder_1
//   slot_2(fetch, kind_1)      ... and kind_1 -> fetch packet slot 2 -> decoder_2
//   next_fetch_pc(in)          ... and kind_2 (also used by rising_edge)
// The slots, the next PC and the edge each read the predictor and the target
// buffer through look_up(); the top level reads them once a cycle and hands
// the settled lookup to each step (the forms with a `lookup` argument).
#pragma once
#include <cstdint>

#include "core/branch_predictor.h"
#include "core/branch_target_buffer.h"
#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

// What a decoder tells the fetch stage about its slot (nothing for an
// invalid slot).
struct branch_kind {
  bool cond_branch = false;
  bool uncond_branch = false;
  bool operator==(const branch_kind&) const = default;
};

// Fetch side: what is settled before either decoder runs.
struct if_stage_fetch_inputs {
  bool reset = false;             // reset OR halted
  uint64_t fetch_line = 0;        // the cache's read data
  bool fetch_line_valid = false;  // the cache's read valid
  bool fetch_stall = false;
  branch_resolution resolution_a{};  // retire slot 1's outcome
  branch_resolution resolution_b{};  // retire slot 2's outcome
  bool operator==(const if_stage_fetch_inputs&) const = default;
};
// Decode side: the decoders' branch kinds, kind_1 settled before slot 2.
struct if_stage_decode_inputs {
  branch_kind kind_1{};  // decoder_1's branch kind
  branch_kind kind_2{};  // decoder_2's branch kind
  bool operator==(const if_stage_decode_inputs&) const = default;
};
struct if_stage_inputs {
  if_stage_fetch_inputs fetch{};
  if_stage_decode_inputs decode{};
  bool operator==(const if_stage_inputs&) const = default;
};

// The retire slots' payloads, which the fetch stage reads in place as its
// outcome inputs (see if_stage::rising_edge_in_place): 1 the older.
struct if_stage_outcome_reads {
  const completion_payload& retire_1;
  const completion_payload& retire_2;
  // Neither payload carries a branch outcome (no_branch_outcome() of the
  // two), as the top level settles it for its flush and halt nets too.
  const bool& no_outcome;
};

// The predictor's and the target buffer's read ports for both fetch slots.
struct if_stage_lookup {
  branch_prediction p{};
  btb_targets t{};
  bool operator==(const if_stage_lookup&) const = default;
};

template <core_config C>
class if_stage {
 public:
  using lookup = if_stage_lookup;

  // Lets a predicted-taken slot 1 squash slot 2; tied to 1.
  static constexpr bool upper_squash_enable = true;

  // Read index of the target buffer and first operand of the pattern index:
  // the low index bits of an address shifted right by 2. A slot reads with
  // its next PC, and a retired branch writes with its fall-through PC, which
  // is the same address, so a branch is written where it is read.
  static constexpr uint16_t pc_index_of(uint64_t pc) {
    return static_cast<uint16_t>(bits(pc, C.btb_index_bits() + 1, 2));
  }

  // A fetch-stage outcome input from the payload of one reorder-buffer
  // retire slot.
  static constexpr branch_resolution resolution_of(const completion_payload& p) {
    return {.branch_result = p.branch_result,
            .target = p.CPC,
            .fall_through_pc = p.NPC,
            .btb_index = pc_index_of(p.NPC),
            .pht_index = p.pht_index,
            .redirect = p.mispredict};
  }

  // Address of the aligned word holding the instruction at PC_reg.
  uint64_t fetch_address() const { return PC_reg & ~uint64_t{7}; }

  // Predictor and target buffer read with both slots' PC indices.
  lookup look_up() const {
    const uint16_t pc_index_1 = pc_index_of(PC_reg + 4);
    const uint16_t pc_index_2 = pc_index_of(sequential_next_pc());
    return {branch_predictor_0.prediction({.pc_index_1 = pc_index_1, .pc_index_2 = pc_index_2}),
            branch_target_buffer_0.targets({.pc_index_1 = pc_index_1, .pc_index_2 = pc_index_2})};
  }

  // Slot 1: the lower instruction of the word, at fetch_address.
  fetch_slot slot_1(const if_stage_fetch_inputs& in) const { return slot_1(in, look_up()); }
  fetch_slot slot_1(const if_stage_fetch_inputs& in, const lookup& l) const {
    return {.NPC = PC_reg + 4,
            .IR = static_cast<uint32_t>(bits(in.fetch_line, 31, 0)),
            .fetch_valid = !(bit(PC_reg, 2) || stalled(in) || in.reset),
            .PPC = l.p.pattern_bit_1 ? l.t.btb_target_1 : PC_reg + 4,
            .pht_index = carried(l.p.pht_index_1),
            .btb_mismatch = !l.p.pattern_bit_1 && l.t.btb_target_1 != PC_reg + 4};
  }

  // Slot 2: the upper instruction, at fetch_address + 4. Needs slot 1's
  // branch kind from decoder_1: a predicted-taken slot 1 squashes it.
  fetch_slot slot_2(const if_stage_fetch_inputs& in, const branch_kind& kind_1) const {
    return slot_2(in, kind_1, look_up());
  }
  fetch_slot slot_2(const if_stage_fetch_inputs& in, const branch_kind& kind_1, const lookup& l) const {
    const bool squash = predicted_taken(l.p.pattern_bit_1, kind_1) && upper_squash_enable;
    return {.NPC = sequential_next_pc(),
            .IR = static_cast<uint32_t>(bits(in.fetch_line, 63, 32)),
            .fetch_valid = !(squash || stalled(in) || in.reset),
            .PPC = l.p.pattern_bit_2 ? l.t.btb_target_2 : sequential_next_pc(),
            .pht_index = carried(l.p.pht_index_2),
            .btb_mismatch = !l.p.pattern_bit_2 && l.t.btb_target_2 != sequential_next_pc()};
  }

  // The next fetch PC when neither outcome redirects.
  uint64_t predicted_fetch_pc(const if_stage_inputs& in, const lookup& l) const {
    if (stalled(in.fetch)) return PC_reg;
    if (predicted_taken(l.p.pattern_bit_1, in.decode.kind_1)) return l.t.btb_target_1;
    if (predicted_taken(l.p.pattern_bit_2, in.decode.kind_2)) return l.t.btb_target_2;
    return sequential_next_pc();
  }

  // Next fetch PC: the first rule that applies decides. The slots' valid
  // bits play no part: an invalid slot's decoder reports no branch.
  // The reset input plays no part here: rising_edge() applies it.
  uint64_t next_fetch_pc(const if_stage_inputs& in) const { return next_fetch_pc(in, look_up()); }
  uint64_t next_fetch_pc(const if_stage_inputs& in, const lookup& l) const {
    return next_fetch_pc(in.fetch.resolution_a, in.fetch.resolution_b, in, l);
  }

  // Whether the last edge kept PC_reg and left the predictor and the target
  // buffer untouched (no reset, no training), so that look_up(), the slots
  // and the next PC still follow the same registers as before it. Not a
  // register of the stage: the top level keeps the slots it settled while
  // this holds and the fetch side's inputs stay the same.
  bool held() const { return held_; }

  // PC_reg, the predictor and the target buffer take their next values.
  void rising_edge(const if_stage_inputs& in) { rising_edge(in, look_up()); }
  void rising_edge(const if_stage_inputs& in, const lookup& l) {
    clock(in.fetch.resolution_a, in.fetch.resolution_b, in, l);
  }

  // rising_edge() with the outcome inputs read in place from the retire
  // slots' payloads (in.fetch's resolution_a and resolution_b are not read):
  // a payload with result BR_NONE and mispredict bit 0 neither trains nor
  // redirects, so an outcome is formed (resolution_of) only in a cycle in
  // which one of the two does either, or under reset.
  void rising_edge_in_place(const if_stage_inputs& in, const if_stage_outcome_reads& r, const lookup& l) {
    const completion_payload& a = r.retire_1;
    const completion_payload& b = r.retire_2;
    if (r.no_outcome && !in.fetch.reset) {
      const uint64_t next_pc = predicted_fetch_pc(in, l);
      held_ = next_pc == PC_reg;
      PC_reg = next_pc;
      return;
    }
    clock(resolution_of(a), resolution_of(b), in, l);
  }

 private:
  // next_fetch_pc() and rising_edge() with the outcome inputs a (the older)
  // and b given apart from the rest of `in`, whose outcomes are not read:
  // the in-place edge forms them from the retire slots without a copy of
  // the inputs.
  uint64_t next_fetch_pc(const branch_resolution& a, const branch_resolution& b, const if_stage_inputs& in,
                         const lookup& l) const {
    if (a.redirect) return redirect_pc(a);
    if (b.redirect) return redirect_pc(b);
    return predicted_fetch_pc(in, l);
  }
  void clock(const branch_resolution& a, const branch_resolution& b, const if_stage_inputs& in,
             const lookup& l) {
    const bool reset = in.fetch.reset;
    const uint64_t next_pc = reset ? 0 : next_fetch_pc(a, b, in, l);
    // The predictor and the target buffer change only under reset or when a
    // retired outcome trains them (any result but BR_NONE; the target
    // buffer takes only BR_TAKEN and BR_NOT_TAKEN): in every other cycle
    // their edges would hold every register.
    const bool trains = a.branch_result != BR_NONE || b.branch_result != BR_NONE;
    held_ = next_pc == PC_reg && !reset && !trains;
    PC_reg = next_pc;
    if (!reset && !trains) return;
    branch_predictor_0.rising_edge({.reset = reset, .resolution_a = a, .resolution_b = b});
    branch_target_buffer_0.rising_edge({.reset = reset, .resolution_a = a, .resolution_b = b});
  }

  // PC + 4 from the upper half, else PC + 8: the next aligned word.
  uint64_t sequential_next_pc() const { return bit(PC_reg, 2) ? PC_reg + 4 : PC_reg + 8; }

  // A cache miss or back-pressure holds fetch.
  static bool stalled(const if_stage_fetch_inputs& in) { return !in.fetch_line_valid || in.fetch_stall; }
  static bool predicted_taken(bool pattern_bit, branch_kind kind) {
    return (pattern_bit && kind.cond_branch) || kind.uncond_branch;
  }
  static uint64_t redirect_pc(const branch_resolution& r) {
    return r.branch_result == BR_TAKEN ? r.target : r.fall_through_pc;
  }
  // The pattern index as wide as the instructions carry it.
  static uint8_t carried(uint8_t pht_index) {
    return static_cast<uint8_t>(pht_index & mask(C.pht_index_bits));
  }

  uint64_t PC_reg = 0;
  bool held_ = false;  // see held()
  branch_predictor<C> branch_predictor_0;
  branch_target_buffer<C> branch_target_buffer_0;
};

}  // namespace coresim::ooo
