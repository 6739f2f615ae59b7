// Hand-written number formatting for the per-cycle outputs: each function
// writes at p and returns the position after the text. No NUL is written.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace coresim::text {

// "00" to "99": two decimal digits per table lookup.
inline constexpr char decimal_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// "00" to "ff": two hexadecimal digits per table lookup.
inline constexpr auto hex_pairs = [] {
  std::array<char, 512> t{};
  constexpr char digits[] = "0123456789abcdef";
  for (unsigned b = 0; b < 256; ++b) {
    t[2 * b] = digits[b >> 4];
    t[2 * b + 1] = digits[b & 15];
  }
  return t;
}();

// 10^k for k = 0..19.
inline constexpr auto powers_of_ten = [] {
  std::array<uint64_t, 20> t{};
  uint64_t p = 1;
  for (auto& e : t) {
    e = p;
    p *= 10;
  }
  return t;
}();

// Number of decimal digits of v (1 for 0). A number of b bits has about
// b * log10(2) digits (1233 / 4096 is log10(2) rounded up): that estimate
// or one more, which a comparison with a power of ten settles. Powers of
// ten from 10 on are even, so v | 1 compares like v and gives 0 one digit.
inline unsigned decimal_digits(uint64_t v) {
  const uint64_t w = v | 1;
  const unsigned estimate = (static_cast<unsigned>(std::bit_width(w)) * 1233u) >> 12;
  return estimate + (w >= powers_of_ten[estimate] ? 1u : 0u);
}

// The decimal digits of v, written backwards so that they end at `end`.
inline void decimal_backwards(char* end, uint64_t v) {
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, decimal_pairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10)
    std::memcpy(end - 2, decimal_pairs + 2 * v, 2);
  else
    end[-1] = static_cast<char>('0' + v);
}

inline char* put_spaces(char* p, unsigned count) {
  for (; count != 0; --count) *p++ = ' ';
  return p;
}

// Unsigned decimal, right-aligned with spaces in at least `width` characters.
inline char* put_udec(char* p, uint64_t v, unsigned width = 0) {
  const unsigned n = decimal_digits(v);
  if (n < width) p = put_spaces(p, width - n);
  decimal_backwards(p + n, v);
  return p + n;
}

// Unsigned decimal of v < 10000, right-aligned with spaces in four
// characters: put_udec(p, v, 4) with two table lookups and no loop.
inline char* put_udec4(char* p, uint32_t v) {
  std::memcpy(p, decimal_pairs + 2 * (v / 100), 2);
  std::memcpy(p + 2, decimal_pairs + 2 * (v % 100), 2);
  if (v < 1000) {
    p[0] = ' ';
    if (v < 100) {
      p[1] = ' ';
      if (v < 10) p[2] = ' ';
    }
  }
  return p + 4;
}

// Signed decimal ("%*d"), right-aligned with spaces in at least `width` characters.
inline char* put_sdec(char* p, int32_t v, unsigned width = 0) {
  const bool negative = v < 0;
  const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  const unsigned n = decimal_digits(magnitude) + (negative ? 1u : 0u);
  if (n < width) p = put_spaces(p, width - n);
  if (negative) *p = '-';
  decimal_backwards(p + n, magnitude);
  return p + n;
}

// Exactly `count` lower-case hexadecimal digits of v (the low 4*count bits).
inline char* put_hex(char* p, uint64_t v, unsigned count) {
  unsigned k = count;
  for (; k >= 2; k -= 2) {
    std::memcpy(p + k - 2, hex_pairs.data() + 2 * (v & 0xff), 2);
    v >>= 8;
  }
  if (k == 1) p[0] = hex_pairs[2 * (v & 15) + 1];
  return p + count;
}

// Lower-case hexadecimal without leading zeros ("0" for zero).
inline char* put_hex_trim(char* p, uint64_t v) {
  const unsigned count = v == 0 ? 1u : (67u - static_cast<unsigned>(std::countl_zero(v))) / 4u;
  return put_hex(p, v, count);
}

// A string literal, without its NUL.
template <std::size_t N>
inline char* put_text(char* p, const char (&s)[N]) {
  std::memcpy(p, s, N - 1);
  return p + (N - 1);
}

// Writes into a stdio stream without taking its lock: one thread uses each stream.
inline void write_out(std::FILE* f, const char* begin, const char* end) {
#if defined(__GLIBC__)
  fwrite_unlocked(begin, 1, static_cast<std::size_t>(end - begin), f);
#else
  std::fwrite(begin, 1, static_cast<std::size_t>(end - begin), f);
#endif
}

}  // namespace coresim::text
