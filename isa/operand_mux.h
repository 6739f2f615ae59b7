// The operand multiplexers in front of the ALU: operand A by opa_select,
// operand B by opb_select, from the register values, the word and the next PC.
#pragma once
#include <cstdint>

#include "isa/encodings.h"
#include "isa/fields.h"

namespace coresim {

struct operand_mux_inputs {
  uint8_t opa_select = REGA_VALUE;
  uint8_t opb_select = REGB_VALUE;
  uint32_t IR = NOP_WORD;
  uint64_t NPC = 0;
  uint64_t rega = 0;
  uint64_t regb = 0;
};

// The register value, the source of most instructions, is tested first.
constexpr uint64_t opa_mux_out(const operand_mux_inputs& in) {
  if ((in.opa_select & 3u) == REGA_VALUE) [[likely]]
    return in.rega;
  switch (in.opa_select & 3u) {
    case REGA_VALUE: return in.rega;
    case MEM_OFFSET: return mem_disp(in.IR);
    case NEXT_PC: return in.NPC;
    default: return ~uint64_t{3};  // ALIGN_MASK
  }
}

constexpr uint64_t opb_mux_out(const operand_mux_inputs& in) {
  if ((in.opb_select & 3u) == REGB_VALUE) [[likely]]
    return in.regb;
  switch (in.opb_select & 3u) {
    case REGB_VALUE: return in.regb;
    case LITERAL: return alu_imm(in.IR);
    case BRANCH_OFFSET: return br_disp(in.IR);
    default: return OPB_NO_SOURCE;
  }
}

}  // namespace coresim
