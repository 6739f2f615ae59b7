// Decode stage of the out-of-order core: two instruction decoders
// (`decoder_1` for the older slot, `decoder_2` for the younger), each adding
// the three register indices of its word. Combinational only: no clock, no
// reset, no registers, and no path between the two slots. The same in every
// configuration, so a plain class.
#pragma once
#include <cstdint>

#include "core/sys_defs.h"
#include "isa/decoder.h"
#include "isa/fields.h"

namespace coresim::ooo {

class id_stage {
 public:
  // The out-of-order core's HALT selects the branch operands.
  using decoder = coresim::decoder<halt_row::branch_operands>;

  // One slot of the fetch packet decoded: the decoder's fields, the register
  // indices of the word, and the fetch values carried on with the
  // instruction. The top level decodes slot 1 before it forms slot 2, whose
  // valid bit depends on decoder_1's branch kind.
  static constexpr decoded_inst decoded(const fetch_slot& packet) {
    const uint32_t IR = packet.IR;
    const decoder_outputs d = decoder::decoded({.IR = IR, .valid_inst_in = packet.fetch_valid});
    decoded_inst o{};
    o.inst = {.opa_select = d.opa_select,
              .opb_select = d.opb_select,
              .alu_func = d.alu_func,
              .rd_mem = d.rd_mem,
              .wr_mem = d.wr_mem,
              .cond_branch = d.cond_branch,
              .uncond_branch = d.uncond_branch,
              .NPC = packet.NPC,
              .IR = IR,
              .PPC = packet.PPC,
              .pht_index = packet.pht_index,
              .btb_mismatch = packet.btb_mismatch};
    o.rega_idx = rega_idx(IR);
    o.regb_idx = regb_idx(IR);
    o.dest_reg_idx = dest_reg_idx(IR, d.dest_select);
    o.halt = d.halt;
    o.illegal = d.illegal;
    o.valid_inst = d.valid_inst;
    return o;
  }
};

}  // namespace coresim::ooo
