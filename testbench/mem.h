// The unified memory model: 8192 lines of 64 bits served over the tagged,
// split-transaction memory bus. It acts at the falling edge of the clock and
// has no reset; its three outputs are registers that change together.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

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

  // One falling edge: tags count down, the lowest free tag accepts the request
  // (a store writes its line at once, a load copies its line into the tag),
  // and the lowest tag whose line is due returns it.
  void falling_edge(const mem_request& req) {
    bool request_open = (req.mem_command == 1 || req.mem_command == 2) && mem_addr_ok(req.mem_addr);
    mem_reply next{};
    if (!request_open && busy_ == 0) {  // nothing counts, waits or arrives
      out_ = next;
      return;
    }
    bool return_slot_used = false;
    for (unsigned i = 1; i <= TagCount; ++i) {
      uint16_t& countdown = tag_countdown[i];
      if (countdown != 0) {
        --countdown;
      } else if (request_open && !tag_return_pending[i]) {
        request_open = false;
        next.mem_response = static_cast<uint8_t>(i);
        countdown = static_cast<uint16_t>(Latency);
        const std::size_t index = static_cast<std::size_t>(req.mem_addr >> 3);
        if (req.mem_command == 1) {
          tag_return_pending[i] = true;
          tag_return_data[i] = unified_memory[index];
        } else {
          unified_memory[index] = req.mem_store_data;
        }
      }
      if (countdown == 0 && tag_return_pending[i] && !return_slot_used) {
        return_slot_used = true;
        next.mem_load_tag = static_cast<uint8_t>(i);
        next.mem_load_data = tag_return_data[i];
        tag_return_pending[i] = false;
      }
      if (countdown != 0 || tag_return_pending[i])
        busy_ |= 1u << i;
      else
        busy_ &= ~(1u << i);
    }
    out_ = next;
  }

 private:
  // Per tag, index 1..TagCount (0 is never allocated).
  std::array<uint16_t, TagCount + 1> tag_countdown{};
  std::array<bool, TagCount + 1> tag_return_pending{};
  std::array<uint64_t, TagCount + 1> tag_return_data{};
  uint32_t busy_ = 0;  // bit i: tag i counts or waits to return
  mem_reply out_{};    // mem_response, mem_load_data, mem_load_tag
};

}  // namespace coresim
