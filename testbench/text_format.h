// Hand-written number formatting for the per-cycle outputs: each function
// writes at p and returns the position after the text. No NUL is written.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace coresim::text {

// Unsigned decimal, right-aligned with spaces in at least `width` characters.
inline char* put_udec(char* p, uint64_t v, unsigned width = 0) {
  char digits[20];
  unsigned n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (unsigned k = n; k < width; ++k) *p++ = ' ';
  while (n != 0) *p++ = digits[--n];
  return p;
}

// Signed decimal ("%*d"), right-aligned with spaces in at least `width` characters.
inline char* put_sdec(char* p, int32_t v, unsigned width = 0) {
  const bool negative = v < 0;
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char digits[11];
  unsigned n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[n++] = '-';
  for (unsigned k = n; k < width; ++k) *p++ = ' ';
  while (n != 0) *p++ = digits[--n];
  return p;
}

inline constexpr char hex_digits[] = "0123456789abcdef";

// Exactly `count` lower-case hexadecimal digits of v (the low 4*count bits).
inline char* put_hex(char* p, uint64_t v, unsigned count) {
  for (unsigned k = count; k != 0; --k) {
    p[k - 1] = hex_digits[v & 15];
    v >>= 4;
  }
  return p + count;
}

// Lower-case hexadecimal without leading zeros ("0" for zero).
inline char* put_hex_trim(char* p, uint64_t v) {
  unsigned count = 1;
  while (count < 16 && (v >> (4 * count)) != 0) ++count;
  return put_hex(p, v, count);
}

inline char* put_text(char* p, const char* s) {
  while (*s != '\0') *p++ = *s++;
  return p;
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
