// Execute stage of the in-order core: the operand multiplexers, the ALU
// `alu_0` (which multiplies in the same cycle as every other operation) and
// the branch-condition unit `brcond`. Purely combinational, from the ID/EX
// register.
#pragma once
#include <cstdint>

#include "base/sys_defs.h"
#include "isa/alu.h"
#include "isa/brcond.h"
#include "isa/fields.h"
#include "isa/operand_mux.h"

namespace coresim::base {

// The ID/EX register fields the stage reads.
struct ex_stage_inputs {
  uint32_t id_ex_IR = NOP_WORD;
  uint64_t id_ex_NPC = 0;
  uint64_t id_ex_rega = 0;
  uint64_t id_ex_regb = 0;
  decoded_inst id_ex_decoded{};
};

struct ex_stage_outputs {
  uint64_t alu_result = 0;  // result, memory address or branch target
  bool take_branch = false;
  bool operator==(const ex_stage_outputs&) const = default;
};

class ex_stage {
 public:
  static constexpr operand_mux_inputs mux_inputs(const ex_stage_inputs& in) {
    return {.opa_select = in.id_ex_decoded.opa_select,
            .opb_select = in.id_ex_decoded.opb_select,
            .IR = in.id_ex_IR,
            .NPC = in.id_ex_NPC,
            .rega = in.id_ex_rega,
            .regb = in.id_ex_regb};
  }
  // The condition of the branch in ID/EX: its function IR[28:26] on the value of register IR[25:21].
  bool branch_condition(const ex_stage_inputs& in) const {
    return brcond.condition(in.id_ex_rega, brcond_func_field(in.id_ex_IR));
  }

  ex_stage_outputs outputs(const ex_stage_inputs& in) const {
    return {.alu_result = alu_0.result({.opa = opa_mux_out(mux_inputs(in)),
                                        .opb = opb_mux_out(mux_inputs(in)),
                                        .func = in.id_ex_decoded.alu_func}),
            .take_branch =
                in.id_ex_decoded.uncond_branch || (in.id_ex_decoded.cond_branch && branch_condition(in))};
  }

 private:
  alu<mulq_unit::alu> alu_0;
  coresim::brcond brcond;
};

}  // namespace coresim::base
