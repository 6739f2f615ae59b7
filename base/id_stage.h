// Decode stage of the in-order core: the instruction decoder `decoder_0`, the
// register file `regf_0`, the split of the word into register fields and the
// destination multiplexer. Combinational except the register file's write.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/regfile.h"
#include "base/sys_defs.h"
#include "isa/decoder.h"
#include "isa/fields.h"

namespace coresim::base {

struct id_stage_inputs {
  uint32_t if_id_IR = NOP_WORD;
  bool if_id_valid_inst = false;
  // the write port, from the write-back stage
  bool write_enable = false;
  uint8_t write_idx = 31;
  uint64_t write_data = 0;
  bool operator==(const id_stage_inputs&) const = default;
};

struct id_stage_outputs {
  decoded_inst decoded{};
  bool valid_inst = false;
  uint64_t read_value_a = 0;
  uint64_t read_value_b = 0;
  bool operator==(const id_stage_outputs&) const = default;
};

class id_stage {
 public:
  // The in-order core's HALT raises `halt` alone and keeps the default
  // operand selections.
  using decoder = coresim::decoder<halt_row::default_operands>;

  // An empty slot decodes to the defaults whatever its word holds (the
  // decoder's own rule), so it settles to them without a decode.
  id_stage_outputs outputs(const id_stage_inputs& in) const {
    id_stage_outputs out;
    outputs(in, out);
    return out;
  }

  // The same outputs, driven into `out` in place (the top level's nets):
  // an empty slot's defaults go over as one block of bytes.
  void outputs(const id_stage_inputs& in, id_stage_outputs& out) const {
    const regfile_outputs r = regf_0.read_values(regf_inputs(in));
    if (!in.if_id_valid_inst) {
      static_assert(offsetof(id_stage_outputs, valid_inst) == sizeof(decoded_inst));
      std::memcpy(static_cast<void*>(&out), &empty_slot,
                  offsetof(id_stage_outputs, valid_inst) + sizeof(bool));
    } else {
      const decoder_outputs d = decoder_0.decoded({.IR = in.if_id_IR, .valid_inst_in = true});
      out.decoded = {.opa_select = d.opa_select,
                     .opb_select = d.opb_select,
                     .dest_reg_idx = dest_reg_idx(in.if_id_IR, d.dest_select),
                     .alu_func = d.alu_func,
                     .rd_mem = d.rd_mem,
                     .wr_mem = d.wr_mem,
                     .cond_branch = d.cond_branch,
                     .uncond_branch = d.uncond_branch,
                     .halt = d.halt,
                     .illegal = d.illegal};
      out.valid_inst = d.valid_inst;
    }
    out.read_value_a = r.read_value_a;
    out.read_value_b = r.read_value_b;
  }

  // The register file's write at the end of the write-back cycle.
  void rising_edge(const id_stage_inputs& in) { regf_0.rising_edge(regf_inputs(in)); }

  uint64_t stored_register(uint8_t r) const { return regf_0.stored(r); }

 private:
  static constexpr regfile_inputs regf_inputs(const id_stage_inputs& in) {
    return {.read_idx_a = rega_idx(in.if_id_IR),
            .read_idx_b = regb_idx(in.if_id_IR),
            .write_enable = in.write_enable,
            .write_idx = in.write_idx,
            .write_data = in.write_data};
  }

  static constexpr id_stage_outputs empty_slot{};

  decoder decoder_0;
  regfile regf_0;
};

}  // namespace coresim::base
