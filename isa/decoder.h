// The instruction decoder of the supported Alpha integer subset: one word
// and its fetch valid bit in, the control fields that travel with the
// instruction out. Combinational only: no clock, no reset, no registers.
//
// Both cores decode with it. Their one difference is the HALT row: the
// out-of-order core's HALT also selects the branch operands (next PC and
// displacement), the in-order core's raises `halt` alone and keeps the default
// selections. An unsupported word raises `illegal` and keeps what its opcode
// group set, its destination select included.
#pragma once
#include <cstdint>

#include "isa/encodings.h"
#include "isa/fields.h"
#include "sim/bits.h"

namespace coresim {

// What the HALT row selects besides `halt`.
enum class halt_row : uint8_t { branch_operands, default_operands };

// Everything one decoder drives. `dest_select` stays inside the decode stage.
struct decoder_outputs {
  uint8_t opa_select = REGA_VALUE;
  uint8_t opb_select = REGB_VALUE;
  uint8_t alu_func = ALU_ADDQ;
  uint8_t dest_select = NO_DEST;
  bool rd_mem = false;
  bool wr_mem = false;
  bool cond_branch = false;
  bool uncond_branch = false;
  bool halt = false;
  bool illegal = false;
  bool valid_inst = false;

  bool operator==(const decoder_outputs&) const = default;
};

struct decoder_inputs {
  uint32_t IR = NOP_WORD;      // the slot's instruction word
  bool valid_inst_in = false;  // the slot's fetch valid
  bool operator==(const decoder_inputs&) const = default;
};

template <halt_row H>
class decoder {
 public:
  // Decodes the word of a slot. An empty slot gives the defaults whatever
  // the word holds.
  static constexpr decoder_outputs decoded(const decoder_inputs& in) {
    const uint32_t IR = in.IR;
    const bool valid_inst_in = in.valid_inst_in;
    decoder_outputs d{};
    if (!valid_inst_in) return d;

    const uint8_t opcode = opcode_field(IR);
    switch (bits(IR, 31, 29)) {
      case 0b000:  // PAL group: only HALT is supported
        if (opcode == 0x00 && bits(IR, 25, 0) == 0x555) {
          if constexpr (H == halt_row::branch_operands) {
            d.opa_select = NEXT_PC;
            d.opb_select = BRANCH_OFFSET;
          }
          d.halt = true;
        } else {
          d.illegal = true;
        }
        break;

      case 0b001:
      case 0b100:
      case 0b101:  // memory group: effective address = displacement + Rb
        d.opa_select = MEM_OFFSET;
        d.opb_select = REGB_VALUE;
        d.alu_func = ALU_ADDQ;
        d.dest_select = RA_FIELD;
        if (opcode == 0x08) {         // LDA
        } else if (opcode == 0x29) {  // LDQ
          d.rd_mem = true;
        } else if (opcode == 0x2D) {  // STQ
          d.wr_mem = true;
          d.dest_select = NO_DEST;
        } else {
          d.illegal = true;
        }
        break;

      case 0b010: {  // operate group
        d.opa_select = REGA_VALUE;
        d.opb_select = bit(IR, 12) ? LITERAL : REGB_VALUE;
        d.dest_select = RC_FIELD;
        const int f = operate_func(opcode, operate_func_field(IR));
        if (f < 0)
          d.illegal = true;
        else
          d.alu_func = static_cast<uint8_t>(f);
        break;
      }

      case 0b011:              // jump group
        if (opcode == 0x1A) {  // JMP, JSR, RET, JSR_COROUTINE: target = Rb & ~3
          d.opa_select = ALIGN_MASK;
          d.opb_select = REGB_VALUE;
          d.alu_func = ALU_AND;
          d.dest_select = RA_FIELD;
          d.uncond_branch = true;
        } else if (opcode == 0x18 || opcode == 0x1C) {
          d.illegal = true;
        }
        // 0x19, 0x1B, 0x1D-0x1F: valid, with the defaults
        break;

      default:  // 0b110, 0b111: branch group, target = next PC + displacement
        d.opa_select = NEXT_PC;
        d.opb_select = BRANCH_OFFSET;
        d.alu_func = ALU_ADDQ;
        if (opcode == 0x30 || opcode == 0x34) {  // BR, BSR
          d.dest_select = RA_FIELD;
          d.uncond_branch = true;
        } else if (opcode < 0x38) {  // floating-point branches
          d.illegal = true;
        } else {
          d.cond_branch = true;
        }
        break;
    }
    d.valid_inst = valid_inst_in && !d.illegal;
    return d;
  }

 private:
  // ALU function of an operate-group instruction, -1 when unsupported.
  static constexpr int operate_func(uint8_t opcode, uint8_t func) {
    switch (opcode) {
      case 0x10:
        switch (func) {
          case 0x20: return ALU_ADDQ;
          case 0x29: return ALU_SUBQ;
          case 0x2D: return ALU_CMPEQ;
          case 0x4D: return ALU_CMPLT;
          case 0x6D: return ALU_CMPLE;
          case 0x1D: return ALU_CMPULT;
          case 0x3D: return ALU_CMPULE;
          default: return -1;
        }
      case 0x11:
        switch (func) {
          case 0x00: return ALU_AND;
          case 0x08: return ALU_BIC;
          case 0x20: return ALU_BIS;
          case 0x28: return ALU_ORNOT;
          case 0x40: return ALU_XOR;
          case 0x48: return ALU_EQV;
          default: return -1;
        }
      case 0x12:
        switch (func) {
          case 0x34: return ALU_SRL;
          case 0x39: return ALU_SLL;
          case 0x3C: return ALU_SRA;
          default: return -1;
        }
      case 0x13: return func == 0x20 ? ALU_MULQ : -1;
      default:  // 0x14-0x17
        return -1;
    }
  }
};

}  // namespace coresim
