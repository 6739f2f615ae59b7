// Complete stage: turns the execute-to-complete (cm_) registers of the two
// lanes into the two completion buses. No registers, no clock: the buses
// change only when the cm_ registers do.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

// The cm_ registers of the two lanes.
struct cm_stage_inputs {
  result_lane cm_1{};
  result_lane cm_2{};
  bool operator==(const cm_stage_inputs&) const = default;
};

// The two completion buses.
struct cm_stage_outputs {
  cdb_packet cdb_1{};
  cdb_packet cdb_2{};
  bool operator==(const cm_stage_outputs&) const = default;
};

template <core_config C>
class cm_stage {
 public:
  // The index bits the bus tag is rebuilt from: 5:0, or 4:0 in the builds
  // with 5-bit completion tags.
  static constexpr unsigned index_hi = C.completion_tag_bits == 5 ? 4 : 5;

  // Both lanes, independently: nothing here notices two lanes with one tag.
  cm_stage_outputs outputs(const cm_stage_inputs& in) const { return {lane(in.cm_1), lane(in.cm_2)}; }

 private:
  // One lane. Only tag and value are forced while the lane is idle (tag
  // NO_TAG, value 0); the payload always shows the cm_ registers, so a
  // listener qualifies it with a tag match. The bus tag is rebuilt from the
  // six index bits with bits 7:6 clear: a valid lane never shows tag_ready or
  // NO_TAG.
  static cdb_packet lane(const result_lane& cm) {
    // The payload copied whole, then narrowed to the bus's widths (a 2-bit
    // branch result, a pattern index of C.pht_index_bits) where they are
    // narrower than its bytes: the word of eight bytes from the pattern
    // index on (index, result, mispredict, padding) is copied under one mask
    // that cuts both.
    cdb_packet out{.tag = cm.valid ? static_cast<rob_tag>(bits(cm.tag, index_hi, 0)) : NO_TAG,
                   .value = cm.valid ? cm.result : 0,
                   .payload = cm.payload};
    uint64_t word;
    std::memcpy(&word, reinterpret_cast<const char*>(&cm.payload) + outcome_at, sizeof word);
    word &= outcome_widths;
    std::memcpy(reinterpret_cast<char*>(&out.payload) + outcome_at, &word, sizeof word);
    return out;
  }

  static constexpr std::size_t outcome_at = offsetof(completion_payload, pht_index);
  static_assert(std::endian::native == std::endian::little &&
                offsetof(completion_payload, branch_result) == outcome_at + 1 &&
                offsetof(completion_payload, mispredict) == outcome_at + 2 &&
                sizeof(completion_payload) >= outcome_at + sizeof(uint64_t));
  // Byte 0 the pattern index's C.pht_index_bits, byte 1 the branch
  // result's two bits, every other byte whole.
  static constexpr uint64_t outcome_widths = ~uint64_t{0xFFFF} | mask(C.pht_index_bits) | (0x3u << 8);
};

}  // namespace coresim::ooo
