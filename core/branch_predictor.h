// Gshare direction predictor: a global history of retired outcomes XORed with
// each fetch slot's PC index picks a one-bit pattern entry (1 = predict taken).
// History and table change only at retirement, never speculatively at fetch.
#pragma once
#include <array>
#include <cstdint>

#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

// The predictor's outputs for the two fetch slots.
struct branch_prediction {
  uint8_t pht_index_1 = 0;  // pc_index_1 XOR ghr
  uint8_t pht_index_2 = 0;  // pc_index_2 XOR ghr
  bool pattern_bit_1 = false;
  bool pattern_bit_2 = false;
  bool operator==(const branch_prediction&) const = default;
};

// The read phase takes the two PC indices, the edge the reset and the two
// retired outcomes (a the older).
struct branch_predictor_inputs {
  bool reset = false;
  uint16_t pc_index_1 = 0;  // lower fetch slot
  uint16_t pc_index_2 = 0;  // upper fetch slot
  branch_resolution resolution_a{};
  branch_resolution resolution_b{};
  bool operator==(const branch_predictor_inputs&) const = default;
};

template <core_config C>
class branch_predictor {
 public:
  static constexpr unsigned entries = C.pht_entries;
  static constexpr unsigned index_bits = C.pht_table_bits();  // index and history width
  static_assert((1u << index_bits) == entries, "pattern table size must be a power of two");
  static_assert(index_bits <= 8, "pattern table index must fit 8 bits");

  // Index and read for both slots; the read sees this cycle's registers.
  branch_prediction prediction(const branch_predictor_inputs& in) const {
    const uint8_t pht_index_1 = index_of(in.pc_index_1);
    const uint8_t pht_index_2 = index_of(in.pc_index_2);
    return {.pht_index_1 = pht_index_1,
            .pht_index_2 = pht_index_2,
            .pattern_bit_1 = pht[pht_index_1],
            .pattern_bit_2 = pht[pht_index_2]};
  }

  // Training from the two retired outcomes (a older). Any result but BR_NONE
  // trains; only BR_TAKEN trains as taken. With two outcomes both shift into
  // the history (b in bit 0) and b's table write lands last.
  void rising_edge(const branch_predictor_inputs& in) {
    const branch_resolution& resolution_a = in.resolution_a;
    const branch_resolution& resolution_b = in.resolution_b;
    if (in.reset) {
      ghr = 0;
      pht.fill(false);
      return;
    }
    const bool valid_a = resolution_a.branch_result != BR_NONE;
    const bool valid_b = resolution_b.branch_result != BR_NONE;
    const bool taken_a = resolution_a.branch_result == BR_TAKEN;
    const bool taken_b = resolution_b.branch_result == BR_TAKEN;
    if (valid_a) {
      ghr = history_shift(ghr, taken_a);
      pht[table_index(resolution_a.pht_index)] = taken_a;
    }
    if (valid_b) {
      ghr = history_shift(ghr, taken_b);
      pht[table_index(resolution_b.pht_index)] = taken_b;
    }
  }

 private:
  uint8_t index_of(uint16_t pc_index) const {
    return static_cast<uint8_t>((pc_index ^ ghr) & mask(index_bits));
  }
  static uint8_t table_index(uint8_t carried) { return static_cast<uint8_t>(carried & mask(index_bits)); }
  static uint8_t history_shift(uint8_t h, bool taken) {
    return static_cast<uint8_t>(((unsigned{h} << 1) | unsigned{taken}) & mask(index_bits));
  }

  uint8_t ghr = 0;  // bit 0 = most recent retired outcome
  std::array<bool, entries> pht{};
};

}  // namespace coresim::ooo
