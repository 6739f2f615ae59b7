// Branch opcode classifier: sorts a 6-bit opcode into conditional branch,
// unconditional branch or jump, or neither, in the fetch stage's branch_kind.
// A module of its own: no core instantiates it; the fetch stage takes its
// branch kinds from the instruction decoders, which treat opcodes 0x31-0x33
// and 0x35-0x37 as illegal where this block calls them conditional branches.
#pragma once
#include <cstdint>

#include "core/if_stage.h"
#include "core/sys_defs.h"

namespace coresim::ooo {

template <core_config C = reference_config>
class branch_decoder {
 public:
  // opcode: bits 31:26 of an instruction word (higher bits are ignored).
  static constexpr branch_kind classify(uint8_t opcode) {
    const uint8_t op = opcode & 0x3f;
    const uint8_t group = op & 0x38;
    branch_kind out{};
    if (group == 0x18 && op == 0x1a) out.uncond_branch = true;
    if (group == 0x30 || group == 0x38) {
      if (op == 0x30 || op == 0x34)
        out.uncond_branch = true;
      else
        out.cond_branch = true;
    }
    return out;
  }
};

}  // namespace coresim::ooo
