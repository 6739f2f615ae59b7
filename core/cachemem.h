// Instruction-cache storage: 128 direct-mapped lines of one 64-bit word, with
// their 22-bit tags and valid bits; one combinational read port and one
// clocked write port. Only the valid bits reset.
#pragma once
#include <array>
#include <cstdint>

#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

constexpr unsigned CACHE_LINES = 128;
constexpr unsigned CACHE_INDEX_BITS = 7;  // address bits 9:3
constexpr unsigned CACHE_TAG_BITS = 22;   // address bits 31:10

// Read port address, from the controller.
struct cache_read_address {
  uint8_t rd_idx = 0;   // 7 bits: fetch address bits 9:3
  uint32_t rd_tag = 0;  // 22 bits: fetch address bits 31:10
  bool operator==(const cache_read_address&) const = default;
};

// Read port outputs.
struct cache_read_port {
  uint64_t rd_data = 0;
  bool rd_valid = false;  // line valid and its tag equals rd_tag
  bool operator==(const cache_read_port&) const = default;
};

// Write port inputs from the controller (the data comes from the bus).
struct cache_write_port {
  bool wr_en = false;
  uint8_t wr_idx = 0;   // 7 bits
  uint32_t wr_tag = 0;  // 22 bits
  bool operator==(const cache_write_port&) const = default;
};

struct cache_inputs {
  bool reset = false;  // clears the valid bits
  cache_read_address read{};
  cache_write_port write{};
  uint64_t wr_data = 0;  // the line on the memory bus
  bool operator==(const cache_inputs&) const = default;
};

template <core_config C>
class cache {
 public:
  cache_read_port read_port(const cache_inputs& in) const {
    const unsigned i = in.read.rd_idx & mask(CACHE_INDEX_BITS);
    return {.rd_data = data[i], .rd_valid = valids[i] && tags[i] == (in.read.rd_tag & mask(CACHE_TAG_BITS))};
  }

  // A write stores data and tag and sets the valid bit; reset clears every
  // valid bit, over a write of the same edge, but does not stop the data and
  // tag from being written.
  void rising_edge(const cache_inputs& in) {
    const cache_write_port& w = in.write;
    if (w.wr_en) {
      const unsigned i = w.wr_idx & mask(CACHE_INDEX_BITS);
      data[i] = in.wr_data;
      tags[i] = static_cast<uint32_t>(w.wr_tag & mask(CACHE_TAG_BITS));
      valids[i] = true;
    }
    if (in.reset) valids.fill(false);
  }

 private:
  std::array<uint64_t, CACHE_LINES> data{};
  std::array<uint32_t, CACHE_LINES> tags{};
  std::array<bool, CACHE_LINES> valids{};
};

}  // namespace coresim::ooo
