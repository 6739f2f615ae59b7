// The unified memory model: 8192 lines of 64 bits served over the tagged,
// split-transaction memory bus. It acts at the falling edge of the clock and
// has no reset; its three outputs are registers that change together.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "testbench/ports.h"

namespace coresim {

// Tags 1..TagCount; Latency is the countdown a tag starts from on acceptance
// (15 and 4 for the out-of-order core, 8 and 0 for the in-order core).
template <unsigned TagCount = 15, unsigned Latency = 4>
class mem {
  static_assert(TagCount >= 1 && TagCount <= 15, "tags are 4 bits wide, 0 means none");
  static_assert(Latency <= 0xffff, "the countdown is 16 bits wide");

 public:
  static constexpr unsigned mem_tag_count = TagCount;
  static constexpr unsigned mem_latency = Latency;
  static constexpr std::size_t lines = 8192;

  // Line n holds byte addresses 8n to 8n+7. The harness loads and dumps it directly.
  std::array<uint64_t, lines> unified_memory{};

  // The responder side of the bus as the registers hold it.
  const mem_reply& reply() const { return out_; }

  static constexpr bool mem_addr_ok(uint64_t addr) { return addr < 0x10000 && (addr & 7) == 0; }

  // One falling edge. A model without latency takes its shorter form.
  void falling_edge(const mem_request& req) {
    if constexpr (Latency == 0)
      falling_edge_immediate(req);
    else
      falling_edge_tags(req);
  }

  // One falling edge, for tags 1..TagCount in increasing order:
  //   1. a counting tag counts down, and cannot accept at this edge;
  //   2. otherwise the first free tag accepts the open request: a load copies
  //      its line into the tag and waits to return, a store writes its line;
  //   3. the first tag whose count is 0 and which waits to return returns
  //      its line.
  // Each step's choice is the lowest-numbered tag that qualifies, so the
  // model keeps one bit per tag for "counting" and "waiting" and picks with
  // bit scans instead of visiting every tag.
  void falling_edge_tags(const mem_request& req) {
    // An idle bus (no command) with no tag counting or waiting to return:
    // every step below would choose nothing, and the outputs go to 0. (So
    // they do below for a request that is not open, which is rare: one test
    // of the command here, where open() takes a range test and an address
    // check.)
    if (req.mem_command == BUS_IDLE && (counting_ | tag_return_pending) == 0) {
      // All three as one block of zeros, padding included (two stores
      // instead of one per field).
      std::memset(static_cast<void*>(&out_), 0, sizeof out_);
      return;
    }
    const bool request_open = open(req);
    mem_reply next{};

    // 1. Counting tags count down.
    const uint32_t counting_before = counting_;
    for (uint32_t m = counting_before; m != 0; m &= m - 1) {
      const unsigned i = lowest(m);
      if (--tag_countdown[i] == 0) counting_ &= ~(1u << i);
    }

    // 2. The lowest free tag accepts.
    const uint32_t free_tags = all_tags & ~counting_before & ~tag_return_pending;
    if (request_open && free_tags != 0) {
      const unsigned i = lowest(free_tags);
      next.mem_response = static_cast<uint8_t>(i);
      tag_countdown[i] = static_cast<uint16_t>(Latency);
      if (Latency != 0) counting_ |= 1u << i;
      const std::size_t index = line_index(req);
      if (req.mem_command == BUS_LOAD) {
        tag_return_pending |= 1u << i;
        tag_return_data[i] = unified_memory[index];
      } else {
        unified_memory[index] = req.mem_store_data;
      }
    }

    // 3. The lowest tag that is due returns its line.
    const uint32_t due = tag_return_pending & ~counting_;
    if (due != 0) {
      const unsigned i = lowest(due);
      next.mem_load_tag = static_cast<uint8_t>(i);
      next.mem_load_data = tag_return_data[i];
      tag_return_pending &= ~(1u << i);
    }
    out_ = next;
  }

  // The same edge without latency. No tag ever counts, and a load's tag
  // returns at the edge that accepted it, so every tag is free at every edge:
  // tag 1 accepts each open request, and a load's line goes out under tag 1
  // at once.
  void falling_edge_immediate(const mem_request& req) requires(Latency == 0) {
    mem_reply next{};
    if (open(req)) {
      next.mem_response = 1;
      const std::size_t index = line_index(req);
      if (req.mem_command == BUS_LOAD) {
        tag_return_data[1] = unified_memory[index];
        next.mem_load_tag = 1;
        next.mem_load_data = tag_return_data[1];
      } else {
        unified_memory[index] = req.mem_store_data;
      }
    }
    out_ = next;
  }

 private:
  static constexpr bool open(const mem_request& req) {
    return (req.mem_command == BUS_LOAD || req.mem_command == BUS_STORE) && mem_addr_ok(req.mem_addr);
  }
  static constexpr std::size_t line_index(const mem_request& req) {
    return static_cast<std::size_t>(req.mem_addr >> 3);
  }

  // Per tag, index 1..TagCount (0 is never allocated).
  std::array<uint16_t, TagCount + 1> tag_countdown{};
  std::array<uint64_t, TagCount + 1> tag_return_data{};
  uint32_t tag_return_pending = 0;  // bit i: tag i holds a line not yet returned
  uint32_t counting_ = 0;           // bit i: tag i's countdown is non-zero
  static constexpr uint32_t all_tags = ((1u << (TagCount + 1)) - 1) & ~1u;
  static unsigned lowest(uint32_t m) { return static_cast<unsigned>(std::countr_zero(m)); }
  mem_reply out_{};  // mem_response, mem_load_data, mem_load_tag
};

}  // namespace coresim
