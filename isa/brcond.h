// The branch-condition unit: the condition of a conditional branch from the
// low three opcode bits (IR[28:26]) and the value of Ra. Bits 1:0 pick the
// test, bit 2 inverts it. Purely combinational.
#pragma once
#include <cstdint>

#include "sim/bits.h"

namespace coresim {

class brcond {
 public:
  constexpr bool condition(uint64_t reg_value, uint8_t func) const {
    bool c = false;
    switch (func & 3u) {
      case 0: c = !bit(reg_value, 0); break;                     // BLBC
      case 1: c = reg_value == 0; break;                         // BEQ
      case 2: c = bit(reg_value, 63); break;                     // BLT
      default: c = bit(reg_value, 63) || reg_value == 0; break;  // BLE
    }
    return bit(func, 2) ? !c : c;
  }
};

}  // namespace coresim
