// Hand-written number formatting for the per-cycle outputs: each function
// writes at p and returns the position after the text. No NUL is written.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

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

// 10^k for k = 0..9.
inline constexpr auto powers_of_ten = [] {
  std::array<uint32_t, 10> t{};
  uint32_t p = 1;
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
inline unsigned decimal_digits(uint32_t v) {
  const uint32_t w = v | 1;
  const unsigned estimate = (static_cast<unsigned>(std::bit_width(w)) * 1233u) >> 12;
  return estimate + (w >= powers_of_ten[estimate] ? 1u : 0u);
}

// The decimal digits of v, written backwards so that they end at `end`.
inline void decimal_backwards(char* end, uint32_t v) {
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
inline char* put_udec(char* p, uint32_t v, unsigned width = 0) {
  const unsigned n = decimal_digits(v);
  if (n < width) p = put_spaces(p, width - n);
  decimal_backwards(p + n, v);
  return p + n;
}

// "%4d" of every v below 10000: v right-aligned with spaces in four characters.
inline constexpr auto four_character_decimals = [] {
  std::array<std::array<char, 4>, 10000> t{};
  for (unsigned v = 0; v < t.size(); ++v) {
    unsigned rest = v;
    for (int k = 3; k >= 0; --k) {
      t[v][k] = (k == 3 || rest != 0) ? static_cast<char>('0' + rest % 10) : ' ';
      rest /= 10;
    }
  }
  return t;
}();

// Unsigned decimal of v < 10000, right-aligned with spaces in four
// characters: put_udec(p, v, 4) by one table lookup.
inline char* put_udec4(char* p, uint32_t v) {
  std::memcpy(p, four_character_decimals[v].data(), 4);
  return p + 4;
}

// "%2d" of every v below 100, by one copy from the four-character table.
inline char* put_udec2(char* p, uint32_t v) {
  std::memcpy(p, four_character_decimals[v].data() + 2, 2);
  return p + 2;
}

// Unsigned decimal of v < 10000 without padding, as put_udec(p, v): the
// four-character form of one table lookup, moved past its leading spaces.
// Writes four characters, of which the ones after the number are scratch.
inline char* put_udec_below_10000(char* p, uint32_t v) {
  const unsigned n = 1u + (v >= 10 ? 1u : 0u) + (v >= 100 ? 1u : 0u) + (v >= 1000 ? 1u : 0u);
  if constexpr (std::endian::native != std::endian::little) return put_udec(p, v);
  uint32_t digits;
  std::memcpy(&digits, four_character_decimals[v].data(), 4);
  digits >>= 8 * (4 - n);
  std::memcpy(p, &digits, 4);
  return p + n;
}

// Unsigned decimal of v < 100000000 without padding, as put_udec(p, v): the
// digits above the last four by put_udec_below_10000, the last four from the
// four-character table with its leading spaces made zeros (' ' | 0x10 is
// '0'; the digits have that bit already). Writes up to three characters
// past the number's end as scratch.
inline char* put_udec_below_100000000(char* p, uint32_t v) {
  if (v < 10000) return put_udec_below_10000(p, v);
  const uint32_t high = v / 10000;
  p = put_udec_below_10000(p, high);
  uint32_t digits;
  std::memcpy(&digits, four_character_decimals[v - high * 10000].data(), 4);
  digits |= 0x10101010u;
  std::memcpy(p, &digits, 4);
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

// The eight lower-case hexadecimal digits of w as a little-endian machine
// word holds them in memory, the first digit in the lowest byte: each
// nibble is moved into a byte of its own, most significant first, then all
// eight become '0'-'9' or 'a'-'f' at once (a nibble of 10 or more carries
// into bit 4 when 6 is added).
inline uint64_t hex_digit_bytes(uint32_t w) {
  uint64_t x = w;
  x = ((x & 0xffff0000u) >> 16) | ((x & 0x0000ffffu) << 32);
  x = ((x & 0x0000ff000000ff00ull) >> 8) | ((x & 0x000000ff000000ffull) << 16);
  x = ((x & 0x00f000f000f000f0ull) >> 4) | ((x & 0x000f000f000f000full) << 8);
  const uint64_t letter = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
  return x + 0x3030303030303030ull + letter * ('a' - '0' - 10);
}

// Exactly `count` lower-case hexadecimal digits of v (the low 4*count bits).
inline char* put_hex(char* p, uint64_t v, unsigned count) {
#if defined(__SSE2__) && defined(__x86_64__)
  if (count == 16) {
    // The bytes most significant first, each split into its two nibbles,
    // then all sixteen become '0'-'9' or 'a'-'f' at once.
    const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(v)));
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i nibbles =
        _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), nibble), _mm_and_si128(bytes, nibble));
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters));
    return p + 16;
  }
#endif
  if (std::endian::native == std::endian::little && count == 16) {
    const uint64_t high = hex_digit_bytes(static_cast<uint32_t>(v >> 32));
    const uint64_t low = hex_digit_bytes(static_cast<uint32_t>(v));
    std::memcpy(p, &high, 8);
    std::memcpy(p + 8, &low, 8);
    return p + 16;
  }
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

// Copies 16 bytes as one load and one store. A memcpy of a few times 16
// bytes may become a string move, one step per 4 bytes.
inline void copy16(char* to, const char* from) {
#if defined(__SSE2__) && defined(__x86_64__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
#else
  std::memcpy(to, from, 16);
#endif
}

// A string literal, without its NUL.
template <std::size_t N>
inline char* put_text(char* p, const char (&s)[N]) {
  std::memcpy(p, s, N - 1);
  return p + (N - 1);
}

}  // namespace coresim::text
