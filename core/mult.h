// The four-stage pipelined multiplier of an execute lane.
#pragma once
#include <array>
#include <cstdint>

#include "core/mult_stage.h"
#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

// What a lane starts in its multiplier.
struct mult_operation {
  bool start = false;   // mult_start of the lane
  uint64_t mcand = 0;   // operand A
  uint64_t mplier = 0;  // operand B
  uint64_t NPC = 0;
  rob_tag dest_reg = 0;

  bool operator==(const mult_operation&) const = default;
};

// What the multiplier takes at an edge.
struct mult_inputs {
  mult_operation op{};  // what the lane starts
  bool stall = false;   // holds every stage
  bool reset = false;   // clears every stage's done flag
};

// Four-stage pipelined multiplier: the low 64 bits of mcand x mplier leave
// stage 3 four cycles after the start. All stages share stall and reset.
class mult {
 public:
  static constexpr unsigned stages = 4;

  // The last stage: done, product_out, NPC_out, dest_reg_out are its outputs.
  mult_stage_outputs outputs() const { return mstage[stages - 1].outputs(); }
  // The last stage's done flag alone: whether a product leaves this cycle.
  bool done() const { return mstage[stages - 1].outputs().done; }
  // Some stage holds a multiply: the OR of the stages' done flags.
  bool in_flight_any() const { return in_flight != 0; }

  void rising_edge(const mult_inputs& in) {
    // Every stage loads from the previous stage's outputs before the edge.
    // Clocking the last stage first lets each stage read its predecessor's
    // outputs before they change, with no copy of the whole pipeline. The
    // loop is unrolled, one copy per stage.
#pragma GCC unroll 4
    for (unsigned k = stages - 1; k > 0; --k) {
      const mult_stage_outputs p = mstage[k - 1].outputs();
      mstage[k].rising_edge(from_stage(p, p.done, in));
    }
    mstage[0].rising_edge(first_stage(in));
    in_flight = next_in_flight(in);
  }

  // The same edge, clocking only the stages that hold or receive a multiply,
  // each with its data registers gated (mult_stage::rising_edge_gated). A
  // stage whose done flag is 0 and whose input start is 0 keeps done at 0
  // whatever the stall and reset, and its gated data registers load nothing,
  // so its edge changes nothing; a multiplier with no multiply in flight and
  // none starting changes nothing at all. The core runs this form.
  [[gnu::always_inline]] void rising_edge_in_flight(const mult_inputs& in) {
    const uint8_t busy = in_flight;
    if (!in.op.start && busy == 0) return;
#pragma GCC unroll 4
    for (unsigned k = stages - 1; k > 0; --k) {
      if (bit(busy, k - 1)) {
        // The predecessor holds a multiply: its done flag is 1, known from
        // in_flight without reading it.
        mstage[k].rising_edge_gated(from_stage(mstage[k - 1].outputs(), true, in));
      } else if (bit(busy, k)) {
        mstage[k].rising_edge_gated({.start = false, .stall = in.stall, .reset = in.reset});
      }
    }
    if (in.op.start || bit(busy, 0)) mstage[0].rising_edge_gated(first_stage(in));
    in_flight = next_in_flight(in);
  }

 private:
  // Stage k's inputs: stage k - 1's outputs, with the shared stall and reset;
  // `done` is the predecessor's done flag (p.done).
  [[gnu::always_inline]] static mult_stage_inputs from_stage(const mult_stage_outputs& p, bool done,
                                                             const mult_inputs& in) {
    return {.start = done,
            .product_in = p.product_out,
            .mplier_in = p.mplier_out,
            .mcand_in = p.mcand_out,
            .NPC_in = p.NPC_out,
            .dest_reg_in = p.dest_reg_out,
            .stall = in.stall,
            .reset = in.reset};
  }
  // Stage 0's inputs: what the lane starts, on an empty running sum.
  [[gnu::always_inline]] static mult_stage_inputs first_stage(const mult_inputs& in) {
    return {.start = in.op.start,
            .product_in = 0,
            .mplier_in = in.op.mplier,
            .mcand_in = in.op.mcand,
            .NPC_in = in.op.NPC,
            .dest_reg_in = in.op.dest_reg,
            .stall = in.stall,
            .reset = in.reset};
  }

  // The stages' done flags as they shift: each stage takes its
  // predecessor's (the first takes start) unless held; reset clears them all.
  uint8_t next_in_flight(const mult_inputs& in) const {
    if (in.reset) return 0;
    if (in.stall) return in_flight;
    return static_cast<uint8_t>(((in_flight << 1) | in.op.start) & mask(stages));
  }

  std::array<mult_stage, stages> mstage{};
  // Bit k: stage k's done flag, kept beside the stages so that an edge finds
  // the stages holding a multiply without reading each one.
  uint8_t in_flight = 0;
};

}  // namespace coresim::ooo
