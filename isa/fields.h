// The fields of an instruction word, as the decode and execute stages of both
// cores split it, and the destination multiplexer.
#pragma once
#include <cstdint>

#include "isa/encodings.h"
#include "sim/bits.h"

namespace coresim {

constexpr uint8_t opcode_field(uint32_t IR) { return static_cast<uint8_t>(bits(IR, 31, 26)); }
constexpr uint8_t rega_idx(uint32_t IR) { return static_cast<uint8_t>(bits(IR, 25, 21)); }
constexpr uint8_t regb_idx(uint32_t IR) { return static_cast<uint8_t>(bits(IR, 20, 16)); }
constexpr uint8_t regc_idx(uint32_t IR) { return static_cast<uint8_t>(bits(IR, 4, 0)); }
// The operate format's function code IR[11:5].
constexpr uint8_t operate_func_field(uint32_t IR) { return static_cast<uint8_t>(bits(IR, 11, 5)); }
// The branch-condition function, the low three opcode bits IR[28:26].
constexpr uint8_t brcond_func_field(uint32_t IR) { return static_cast<uint8_t>(bits(IR, 28, 26)); }

// IR[15:0] sign-extended.
constexpr uint64_t mem_disp(uint32_t IR) { return sext(bits(IR, 15, 0), 16); }
// IR[20:0] x 4 sign-extended.
constexpr uint64_t br_disp(uint32_t IR) { return sext(bits(IR, 20, 0) << 2, 23); }
// IR[20:13] zero-extended.
constexpr uint64_t alu_imm(uint32_t IR) { return bits(IR, 20, 13); }

// The destination register the decoder's dest_select picks from the word.
constexpr uint8_t dest_reg_idx(uint32_t IR, uint8_t dest_select) {
  switch (dest_select) {
    case RC_FIELD: return regc_idx(IR);
    case RA_FIELD: return rega_idx(IR);
    default: return 31;  // NO_DEST, and 3, which the decoder never produces
  }
}

}  // namespace coresim
