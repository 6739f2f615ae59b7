// Decode stage of the in-order core: the instruction decoder `decoder_0`, the
// register file `regf_0`, the split of the word into register fields and the
// destination multiplexer. Combinational except the register file's write.
#pragma once
#include <cstdint>

#include "base/regfile.h"
#include "base/sys_defs.h"
#include "sim/bits.h"

namespace coresim::base {

struct decoder_inputs {
  uint32_t inst = NOP_WORD;
  bool valid_inst_in = false;
};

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

// The decoder of the in-order core. Its table is the out-of-order decoder's
// but for the HALT row, which raises `halt` alone and keeps the default
// operand selections. An unsupported word raises `illegal` and keeps what its
// opcode group set, its destination select included.
class decoder {
 public:
  constexpr decoder_outputs decoded(const decoder_inputs& in) const {
    decoder_outputs d{};
    const uint32_t IR = in.inst;
    if (in.valid_inst_in) {
      const auto opcode = static_cast<uint8_t>(bits(IR, 31, 26));
      switch (bits(IR, 31, 29)) {
        case 0:  // PAL and the opcodes 0x01-0x07
          if (opcode == 0x00 && bits(IR, 25, 0) == 0x555)
            d.halt = true;
          else
            d.illegal = true;
          break;
        case 1:
        case 4:
        case 5:  // memory format: address = displacement + Rb
          d.opa_select = MEM_OFFSET;
          d.opb_select = REGB_VALUE;
          d.alu_func = ALU_ADDQ;
          d.dest_select = RA_FIELD;
          if (opcode == 0x29) {
            d.rd_mem = true;  // LDQ
          } else if (opcode == 0x2d) {
            d.wr_mem = true;  // STQ
            d.dest_select = NO_DEST;
          } else if (opcode != 0x08) {  // LDA
            d.illegal = true;
          }
          break;
        case 2:  // integer operate
          d.opa_select = REGA_VALUE;
          d.opb_select = bit(IR, 12) ? LITERAL : REGB_VALUE;
          d.dest_select = RC_FIELD;
          if (const int f = operate_function(opcode, static_cast<uint8_t>(bits(IR, 11, 5))); f >= 0)
            d.alu_func = static_cast<uint8_t>(f);
          else
            d.illegal = true;
          break;
        case 3:
          if (opcode == 0x1a) {  // JMP, JSR, RET, JSR_COROUTINE: target = Rb & ~3
            d.opa_select = ALIGN_MASK;
            d.opb_select = REGB_VALUE;
            d.alu_func = ALU_AND;
            d.dest_select = RA_FIELD;
            d.uncond_branch = true;
          } else if (opcode == 0x18 || opcode == 0x1c) {
            d.illegal = true;
          }  // 0x19, 0x1b, 0x1d-0x1f: valid and doing nothing
          break;
        default:  // 6, 7: branch format, target = NPC + displacement
          d.opa_select = NEXT_PC;
          d.opb_select = BRANCH_OFFSET;
          d.alu_func = ALU_ADDQ;
          if (opcode == 0x30 || opcode == 0x34) {  // BR, BSR
            d.dest_select = RA_FIELD;
            d.uncond_branch = true;
          } else if (opcode >= 0x38) {
            d.cond_branch = true;
          } else {  // floating-point branches
            d.illegal = true;
          }
          break;
      }
    }
    d.valid_inst = in.valid_inst_in && !d.illegal;
    return d;
  }

 private:
  // ALU function of an integer-operate word, -1 when the function is not supported.
  static constexpr int operate_function(uint8_t opcode, uint8_t func) {
    switch (opcode) {
      case 0x10:
        switch (func) {
          case 0x20: return ALU_ADDQ;
          case 0x29: return ALU_SUBQ;
          case 0x2d: return ALU_CMPEQ;
          case 0x4d: return ALU_CMPLT;
          case 0x6d: return ALU_CMPLE;
          case 0x1d: return ALU_CMPULT;
          case 0x3d: return ALU_CMPULE;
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
          case 0x3c: return ALU_SRA;
          default: return -1;
        }
      case 0x13: return func == 0x20 ? ALU_MULQ : -1;
      default: return -1;  // 0x14-0x17
    }
  }
};

// The control fields the ID/EX register takes from the decode stage.
struct decoded_inst {
  uint8_t opa_select = REGA_VALUE;
  uint8_t opb_select = REGB_VALUE;
  uint8_t dest_reg_idx = 31;
  uint8_t alu_func = ALU_ADDQ;
  bool rd_mem = false;
  bool wr_mem = false;
  bool cond_branch = false;
  bool uncond_branch = false;
  bool halt = false;
  bool illegal = false;
  bool operator==(const decoded_inst&) const = default;
};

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
  static constexpr uint8_t rega_idx(uint32_t IR) { return static_cast<uint8_t>(bits(IR, 25, 21)); }
  static constexpr uint8_t regb_idx(uint32_t IR) { return static_cast<uint8_t>(bits(IR, 20, 16)); }
  static constexpr uint8_t regc_idx(uint32_t IR) { return static_cast<uint8_t>(bits(IR, 4, 0)); }

  id_stage_outputs id_packet(const id_stage_inputs& in) const {
    const decoder_outputs d = decoder_0.decoded({.inst = in.if_id_IR, .valid_inst_in = in.if_id_valid_inst});
    const regfile_outputs r = regf_0.read_values(regf_inputs(in));
    return {.decoded = {.opa_select = d.opa_select,
                        .opb_select = d.opb_select,
                        .dest_reg_idx = dest_reg_idx(in.if_id_IR, d.dest_select),
                        .alu_func = d.alu_func,
                        .rd_mem = d.rd_mem,
                        .wr_mem = d.wr_mem,
                        .cond_branch = d.cond_branch,
                        .uncond_branch = d.uncond_branch,
                        .halt = d.halt,
                        .illegal = d.illegal},
            .valid_inst = d.valid_inst,
            .read_value_a = r.read_value_a,
            .read_value_b = r.read_value_b};
  }

  // The register file's write at the end of the write-back cycle.
  void rising_edge(const id_stage_inputs& in) { regf_0.rising_edge(regf_inputs(in)); }

  uint64_t stored_register(uint8_t r) const { return regf_0.stored(r); }

 private:
  static constexpr uint8_t dest_reg_idx(uint32_t IR, uint8_t dest_select) {
    switch (dest_select) {
      case RC_FIELD: return regc_idx(IR);
      case RA_FIELD: return rega_idx(IR);
      default: return 31;  // NO_DEST, and 3, which the decoder never produces
    }
  }
  static constexpr regfile_inputs regf_inputs(const id_stage_inputs& in) {
    return {.read_idx_a = rega_idx(in.if_id_IR),
            .read_idx_b = regb_idx(in.if_id_IR),
            .write_enable = in.write_enable,
            .write_idx = in.write_idx,
            .write_data = in.write_data};
  }

  decoder decoder_0;
  regfile regf_0;
};

}  // namespace coresim::base
