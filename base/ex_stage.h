// Execute stage of the in-order core: operand selection, the ALU `alu_0`
// (which multiplies in the same cycle as every other operation) and the
// branch-condition unit, which is the out-of-order execute stage's `brcond`.
// Purely combinational, from the ID/EX register.
#pragma once
#include <cstdint>

#include "base/sys_defs.h"
#include "core/ex_stage_submodules.h"
#include "sim/bits.h"

namespace coresim::base {

// What the ALU yields for the function codes 17-31, which the decoder never produces.
constexpr uint64_t ALU_NO_OPERATION = 0xdeadbeef'baadbeefull;
// What operand B shows for select code 3, which the decoder never produces.
constexpr uint64_t OPB_NO_SOURCE = 0xbaadbeef'deadbeefull;

struct alu_inputs {
  uint64_t opa = 0;
  uint64_t opb = 0;
  uint8_t func = ALU_ADDQ;
};

class alu {
 public:
  constexpr uint64_t alu_result(const alu_inputs& in) const {
    const uint64_t a = in.opa;
    const uint64_t b = in.opb;
    const unsigned s = static_cast<unsigned>(b & 63);  // only b[5:0] counts for the shifts
    switch (in.func & 31u) {
      case ALU_ADDQ: return a + b;
      case ALU_SUBQ: return a - b;
      case ALU_AND: return a & b;
      case ALU_BIC: return a & ~b;
      case ALU_BIS: return a | b;
      case ALU_ORNOT: return a | ~b;
      case ALU_XOR: return a ^ b;
      case ALU_EQV: return a ^ ~b;
      case ALU_SRL: return a >> s;
      case ALU_SLL: return a << s;
      case ALU_SRA: {
        // Copies of a[63] shifted left by 64 - s: by 64 (s = 0) they are gone.
        const uint64_t sign_word = bit(a, 63) ? ~uint64_t{0} : 0;
        return (a >> s) | (s == 0 ? 0 : sign_word << (64 - s));
      }
      case ALU_MULQ: return a * b;  // the low 64 bits of the product
      case ALU_CMPEQ: return a == b;
      case ALU_CMPLT: return signed_lt(a, b);
      case ALU_CMPLE: return signed_lt(a, b) || a == b;
      case ALU_CMPULT: return a < b;
      case ALU_CMPULE: return a <= b;
      default: return ALU_NO_OPERATION;
    }
  }

 private:
  // Equal sign bits compare unsigned; otherwise a is less exactly when it is negative.
  static constexpr bool signed_lt(uint64_t a, uint64_t b) {
    return bit(a, 63) == bit(b, 63) ? a < b : bit(a, 63);
  }
};

// The ID/EX register fields the stage reads.
struct ex_stage_inputs {
  uint32_t id_ex_IR = NOP_WORD;
  uint64_t id_ex_NPC = 0;
  uint64_t id_ex_rega = 0;
  uint64_t id_ex_regb = 0;
  uint8_t id_ex_opa_select = REGA_VALUE;
  uint8_t id_ex_opb_select = REGB_VALUE;
  uint8_t id_ex_alu_func = ALU_ADDQ;
  bool id_ex_cond_branch = false;
  bool id_ex_uncond_branch = false;
};

struct ex_stage_outputs {
  uint64_t alu_result = 0;  // result, memory address or branch target
  bool take_branch = false;
  bool operator==(const ex_stage_outputs&) const = default;
};

class ex_stage {
 public:
  static constexpr uint64_t mem_disp(uint32_t IR) { return sext(bits(IR, 15, 0), 16); }
  static constexpr uint64_t br_disp(uint32_t IR) { return sext(bits(IR, 20, 0), 21) << 2; }
  static constexpr uint64_t alu_imm(uint32_t IR) { return bits(IR, 20, 13); }

  static constexpr uint64_t operand_a(const ex_stage_inputs& in) {
    switch (in.id_ex_opa_select & 3u) {
      case REGA_VALUE: return in.id_ex_rega;
      case MEM_OFFSET: return mem_disp(in.id_ex_IR);
      case NEXT_PC: return in.id_ex_NPC;
      default: return ~uint64_t{3};  // ALIGN_MASK
    }
  }
  static constexpr uint64_t operand_b(const ex_stage_inputs& in) {
    switch (in.id_ex_opb_select & 3u) {
      case REGB_VALUE: return in.id_ex_regb;
      case LITERAL: return alu_imm(in.id_ex_IR);
      case BRANCH_OFFSET: return br_disp(in.id_ex_IR);
      default: return OPB_NO_SOURCE;
    }
  }
  // The condition of the branch in ID/EX: its function IR[28:26] on the value of register IR[25:21].
  bool branch_condition(const ex_stage_inputs& in) const {
    return brcond.condition(in.id_ex_rega, static_cast<uint8_t>(bits(in.id_ex_IR, 28, 26)));
  }

  ex_stage_outputs ex_packet(const ex_stage_inputs& in) const {
    return {.alu_result =
                alu_0.alu_result({.opa = operand_a(in), .opb = operand_b(in), .func = in.id_ex_alu_func}),
            .take_branch = in.id_ex_uncond_branch || (in.id_ex_cond_branch && branch_condition(in))};
  }

 private:
  alu alu_0;
  ooo::brcond brcond;
};

}  // namespace coresim::base
