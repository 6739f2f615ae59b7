// Bit helpers shared by every module: field extraction, masks, sign extension.
#pragma once
#include <cstdint>

namespace coresim {

// Mask of the low `width` bits (width 0..64).
constexpr uint64_t mask(unsigned width) { return width >= 64 ? ~uint64_t{0} : ((uint64_t{1} << width) - 1); }

// Bits hi..lo of v, as in a hardware part-select v[hi:lo].
constexpr uint64_t bits(uint64_t v, unsigned hi, unsigned lo) { return (v >> lo) & mask(hi - lo + 1); }

// Bit n of v.
constexpr bool bit(uint64_t v, unsigned n) { return (v >> n) & 1u; }

// Sign-extends the low `width` bits of v to 64 bits.
constexpr uint64_t sext(uint64_t v, unsigned width) {
  if (width >= 64) return v;
  const uint64_t m = uint64_t{1} << (width - 1);
  v &= mask(width);
  return (v ^ m) - m;
}

// log2 of a power of two.
constexpr unsigned log2_exact(unsigned n) {
  unsigned r = 0;
  while ((1u << r) < n) ++r;
  return r;
}

}  // namespace coresim
