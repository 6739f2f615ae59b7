// Shared types of the in-order core. Its encodings are the instruction set's
// (isa/encodings.h), its bus commands the memory bus's (bus/memory_bus.h).
#pragma once
#include <cstdint>

#include "bus/memory_bus.h"
#include "isa/encodings.h"

namespace coresim::base {

// What travels with every instruction through the four pipeline registers:
// its next PC (its own address + 4), its word and its valid bit.
struct pipeline_inst {
  uint64_t NPC = 0;
  uint32_t IR = NOP_WORD;
  bool valid_inst = false;
  bool operator==(const pipeline_inst&) const = default;
};

// The decode stage's control fields, which travel whole with the
// instruction through ID/EX, EX/MEM and MEM/WB.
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

}  // namespace coresim::base
