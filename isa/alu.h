// The 64-bit integer unit. Also computes addresses and branch and jump
// targets (ADDQ / AND with the operands its lane selects). Purely
// combinational.
//
// The one difference between the cores is MULQ: the out-of-order core sends
// it to a pipelined multiplier beside the ALU, so its ALU has no operation for
// it; the in-order core's ALU multiplies in the same cycle as every other
// operation.
#pragma once
#include <cstdint>

#include "isa/encodings.h"
#include "sim/bits.h"

namespace coresim {

// Where a build's MULQ is computed.
enum class mulq_unit : uint8_t { multiplier, alu };

struct alu_inputs {
  uint64_t opa = 0;
  uint64_t opb = 0;
  uint8_t func = ALU_ADDQ;
};

template <mulq_unit M>
class alu {
 public:
  constexpr uint64_t result(const alu_inputs& in) const {
    const uint64_t opa = in.opa;
    const uint64_t opb = in.opb;
    // ADDQ, the operation of every address and branch target, before the
    // decode of the others.
    if ((in.func & 31u) == ALU_ADDQ) [[likely]]
      return opa + opb;
    switch (in.func & 31u) {
      case ALU_ADDQ: return opa + opb;
      case ALU_SUBQ: return opa - opb;
      case ALU_AND: return opa & opb;
      case ALU_BIC: return opa & ~opb;
      case ALU_BIS: return opa | opb;
      case ALU_ORNOT: return opa | ~opb;
      case ALU_XOR: return opa ^ opb;
      case ALU_EQV: return opa ^ ~opb;
      case ALU_SRL: return opa >> shift(opb);
      case ALU_SLL: return opa << shift(opb);
      case ALU_SRA: {
        const unsigned s = shift(opb);
        // The sign word shifted left by 64 - s; by 64 (s = 0) it is gone.
        const uint64_t sign_word = bit(opa, 63) ? ~uint64_t{0} : 0;
        const uint64_t sign_fill = s == 0 ? 0 : sign_word << (64 - s);
        return (opa >> s) | sign_fill;
      }
      case ALU_MULQ:
        if constexpr (M == mulq_unit::alu) return opa * opb;  // the low 64 bits of the product
        return ALU_NO_OPERATION;
      case ALU_CMPEQ: return opa == opb;
      case ALU_CMPLT: return signed_lt(opa, opb);
      case ALU_CMPLE: return signed_lt(opa, opb) || opa == opb;
      case ALU_CMPULT: return opa < opb;
      case ALU_CMPULE: return opa <= opb;
      default: return ALU_NO_OPERATION;  // 17..31
    }
  }

 private:
  // Only opb[5:0] counts for the shifts.
  static constexpr unsigned shift(uint64_t opb) { return static_cast<unsigned>(opb & 63); }
  // Two's-complement a < b: equal sign bits compare unsigned, else a's sign.
  static constexpr bool signed_lt(uint64_t a, uint64_t b) {
    return bit(a, 63) == bit(b, 63) ? a < b : bit(a, 63);
  }
};

}  // namespace coresim
