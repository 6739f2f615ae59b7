// Load/store queue.
//
// Stand-in until the queue itself is built: it takes the same lanes as the
// queue, holds nothing, never requests the bus and never stalls the core.
// Programs without loads and stores run unchanged on it; a load or store is
// never completed, so such a program does not reach its HALT.
#pragma once
#include <array>
#include <cstdint>

#include "core/sys_defs.h"
#include "testbench/ports.h"

namespace coresim::ooo {

template <core_config C>
class LSQ {
 public:
  struct inputs {
    bool reset = false;
    bool lsq_squash = false;
    std::array<lsq_dispatch_lane, 2> dispatch{};  // valid already gated by the front-end stall
    std::array<lsq_retire_lane, 2> retire{};
    std::array<ex_mem_lane, 2> exec{};
    mem_reply mem{};

    bool operator==(const inputs&) const = default;
  };
  // The head entry's request on the memory bus: registers only.
  struct request {
    uint8_t lsq_mem_command = BUS_IDLE;
    uint64_t lsq_mem_addr = 0;
    uint64_t lsq_mem_data = 0;

    bool operator==(const request&) const = default;
  };
  struct outputs {
    bool lsq_full = false;
    bool lsq_empty = true;
    bool lsq_fetch_stall = false;
    lsq_load_result load_result{};

    bool operator==(const outputs&) const = default;
  };

  request bus_request() const { return {}; }
  outputs evaluate(const inputs&) const { return {}; }
  void rising_edge(const inputs&) {}
};

}  // namespace coresim::ooo
