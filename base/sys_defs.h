// Encodings of the in-order core. The bus commands and the NOP and HALT words
// are the harness's (testbench/ports.h); the decoder selects and ALU functions
// are the same ones the out-of-order core defines, and the in-order core names
// them here.
#pragma once
#include <cstdint>

#include "core/sys_defs.h"
#include "testbench/ports.h"

namespace coresim::base {

using ooo::ALIGN_MASK;
using ooo::MEM_OFFSET;
using ooo::NEXT_PC;
using ooo::REGA_VALUE;

using ooo::BRANCH_OFFSET;
using ooo::LITERAL;
using ooo::REGB_VALUE;

using ooo::NO_DEST;
using ooo::RA_FIELD;
using ooo::RC_FIELD;

using ooo::alu_func_code;
using ooo::ALU_ADDQ;
using ooo::ALU_AND;
using ooo::ALU_BIC;
using ooo::ALU_BIS;
using ooo::ALU_CMPEQ;
using ooo::ALU_CMPLE;
using ooo::ALU_CMPLT;
using ooo::ALU_CMPULE;
using ooo::ALU_CMPULT;
using ooo::ALU_EQV;
using ooo::ALU_MULQ;
using ooo::ALU_ORNOT;
using ooo::ALU_SLL;
using ooo::ALU_SRA;
using ooo::ALU_SRL;
using ooo::ALU_SUBQ;
using ooo::ALU_XOR;

// What travels with every instruction through the four pipeline registers:
// its next PC (its own address + 4), its word and its valid bit.
struct pipeline_inst {
  uint64_t NPC = 0;
  uint32_t IR = NOP_WORD;
  bool valid_inst = false;
  bool operator==(const pipeline_inst&) const = default;
};

}  // namespace coresim::base
