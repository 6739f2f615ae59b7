// One stage of the out-of-order core's pipelined multiplier.
#pragma once
#include <cstdint>

#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

// Inputs of one multiplier stage.
struct mult_stage_inputs {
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
struct mult_stage_outputs {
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
//
// rising_edge is the stage as drawn, its data registers clocked at every edge.
// rising_edge_gated is the same stage with those registers clock-gated: they
// load only at an edge where a multiply enters (start, not held). It drives
// the same `done`, and the same data while `done` is 1.
class mult_stage {
 public:
  mult_stage_outputs outputs() const {
    return {prod_in_reg + partial_prod_reg, mplier_out, mcand_out, NPC_out, dest_reg_out, done};
  }

  void rising_edge(const mult_stage_inputs& in) {
    take_done(in);
    if (in.stall) return;
    take_data(in);
  }

  [[gnu::always_inline]] void rising_edge_gated(const mult_stage_inputs& in) {
    take_done(in);
    if (in.stall || !in.start) return;
    take_data(in);
  }

 private:
  // Reset clears the done flag, also while the stage is held.
  [[gnu::always_inline]] void take_done(const mult_stage_inputs& in) {
    if (in.reset) {
      done = false;
    } else if (!in.stall) {
      done = in.start;
    }
  }

  // The data registers have no reset.
  [[gnu::always_inline]] void take_data(const mult_stage_inputs& in) {
    prod_in_reg = in.product_in;
    partial_prod_reg = bits(in.mplier_in, 15, 0) * in.mcand_in;
    mplier_out = in.mplier_in >> 16;
    mcand_out = in.mcand_in << 16;
    NPC_out = in.NPC_in;
    dest_reg_out = in.dest_reg_in;
  }

  // Under rising_edge_gated the data registers keep their bits at an edge
  // that no multiply enters, where the plain edge loads whatever is on the
  // inputs: the two forms differ there only while `done` is 0, when no one
  // reads the data (the arbiter takes a product only with `done`).
  uint64_t prod_in_reg = 0;
  uint64_t partial_prod_reg = 0;
  uint64_t mplier_out = 0;
  uint64_t mcand_out = 0;
  uint64_t NPC_out = 0;
  rob_tag dest_reg_out = 0;
  bool done = false;
};

}  // namespace coresim::ooo
