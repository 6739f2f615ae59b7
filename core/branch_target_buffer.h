// Branch target buffer: a direct-mapped table of 64-bit branch targets with
// two read ports (one per fetch slot) and two write ports (one per retiring
// branch outcome). No tags, no valid bits: a read returns whatever the entry
// holds, and deciding whether to use it is the fetch stage's business.
#pragma once
#include <array>
#include <cstdint>

#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

// One write port, formed from one branch outcome.
struct btb_write_port {
  uint16_t wr_idx = 0;   // log2(entries) bits
  uint64_t wr_data = 0;  // the outcome's target, stored for taken and not-taken alike
  bool wr_en = false;    // BR_TAKEN or BR_NOT_TAKEN
  bool operator==(const btb_write_port&) const = default;
};

// The two read ports' outputs.
struct btb_targets {
  uint64_t btb_target_1 = 0;  // entry at pc_index_1 (lower fetch slot)
  uint64_t btb_target_2 = 0;  // entry at pc_index_2 (upper fetch slot)
  bool operator==(const btb_targets&) const = default;
};

// The read phase takes the two PC indices, the edge the reset and the two
// retired outcomes (a the older).
struct branch_target_buffer_inputs {
  bool reset = false;
  uint16_t pc_index_1 = 0;  // lower fetch slot
  uint16_t pc_index_2 = 0;  // upper fetch slot
  branch_resolution resolution_a{};
  branch_resolution resolution_b{};
  bool operator==(const branch_target_buffer_inputs&) const = default;
};

template <core_config C>
class branch_target_buffer {
 public:
  static constexpr unsigned entries = C.btb_entries;
  static constexpr unsigned index_bits = C.btb_index_bits();
  static_assert((1u << index_bits) == entries, "target buffer size must be a power of two");
  static_assert(index_bits <= 16, "target buffer index must fit the 16-bit index fields");

  // Write port of one outcome: enabled for BR_TAKEN and BR_NOT_TAKEN, never
  // for BR_NONE or BR_HALT, whatever the redirect bit says. The data is the
  // computed target even for a not-taken branch.
  static constexpr btb_write_port write_port(const branch_resolution& r) {
    const bool taken = r.branch_result == BR_TAKEN;
    return {.wr_idx = static_cast<uint16_t>(r.btb_index & mask(index_bits)),
            .wr_data = r.target,
            .wr_en = taken || r.branch_result == BR_NOT_TAKEN};
  }

  // Read ports: the registered entries, no forwarding from the write ports.
  btb_targets targets(const branch_target_buffer_inputs& in) const {
    return {.btb_target_1 = branch_PCs[in.pc_index_1 & mask(index_bits)],
            .btb_target_2 = branch_PCs[in.pc_index_2 & mask(index_bits)]};
  }

  // Every entry at once: 0 under reset, else port A's data if port A selects
  // it, else port B's data if port B selects it, else unchanged.
  void rising_edge(const branch_target_buffer_inputs& in) {
    if (in.reset) {
      branch_PCs.fill(0);
      return;
    }
    const btb_write_port port_a = write_port(in.resolution_a);
    const btb_write_port port_b = write_port(in.resolution_b);
    // B first, then A: A wins when both select one entry.
    if (port_b.wr_en) branch_PCs[port_b.wr_idx] = port_b.wr_data;
    if (port_a.wr_en) branch_PCs[port_a.wr_idx] = port_a.wr_data;
  }

 private:
  std::array<uint64_t, entries> branch_PCs{};
};

}  // namespace coresim::ooo
