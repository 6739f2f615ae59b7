// Instruction-cache controller: splits the fetch address into line index and
// tag, registers the line address of the previous cycle, requests a missing
// line on the memory bus until memory accepts it, follows the memory tag of
// the accepted request and has the returned line written into the storage.
//
// Its inputs settle in two steps within a cycle, one struct each, and each
// combinational function takes only the step it reads:
//   address: fetch_address, mem_load_tag -> read_address()  storage read port
//                                           bus_request()   bus sharing
//                                           write_port()    storage write port
//   reply: rd_valid, icache_mem_response    (from the storage and the bus sharing)
//   both                                 -> rising_edge()
#pragma once
#include <cstdint>

#include "core/cachemem.h"
#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

// Address side: what the storage ports and the bus request need.
struct icache_address_inputs {
  bool reset = false;  // reset OR halted
  uint64_t fetch_address = 0;
  uint8_t mem_load_tag = 0;  // the bus's returning tag, not gated
  bool operator==(const icache_address_inputs&) const = default;
};
// Reply side: the storage's read port and the memory's answer.
struct icache_reply_inputs {
  bool rd_valid = false;            // the storage's read port
  uint8_t icache_mem_response = 0;  // the memory's response while the cache held the bus, else 0
  bool operator==(const icache_reply_inputs&) const = default;
};
struct icache_inputs {
  icache_address_inputs address{};
  icache_reply_inputs reply{};
  bool operator==(const icache_inputs&) const = default;
};

// The controller's request half of the memory bus.
struct icache_bus_request {
  uint8_t icache_mem_command = BUS_IDLE;  // BUS_LOAD or BUS_IDLE, never BUS_STORE
  uint64_t icache_mem_addr = 0;           // the line address, driven every cycle
  bool operator==(const icache_bus_request&) const = default;
};

template <core_config C>
class icache {
 public:
  // The storage read address: the line index and tag of the fetch address.
  static constexpr cache_read_address read_address(const icache_address_inputs& in) {
    return address_of(in.fetch_address);
  }

  // A miss is requested only while the address stays where it missed.
  icache_bus_request bus_request(const icache_address_inputs& in) const {
    const bool request = miss_outstanding && !address_changed(in.fetch_address);
    return {.icache_mem_command = request ? BUS_LOAD : BUS_IDLE,
            .icache_mem_addr = in.fetch_address & ~uint64_t{7}};
  }

  // The returning line is ours when it carries the tag memory gave our
  // request; it goes into the line of the address that missed.
  cache_write_port write_port(const icache_address_inputs& in) const {
    return {.wr_en = fill_enable(in.mem_load_tag), .wr_idx = last_index, .wr_tag = last_tag};
  }

  void rising_edge(const icache_inputs& both) { rising_edge(both, read_address(both.address)); }
  // The same, with the line index and tag of the fetch address taken from
  // the storage's read address as settled (read_address()), which is the
  // same split of the same address.
  void rising_edge(const icache_inputs& both, const cache_read_address& l) {
    const icache_address_inputs& in = both.address;
    const icache_reply_inputs& reply = both.reply;
    if (in.reset) {
      last_index = 0x7f;
      last_tag = 0x3fffff;
      miss_outstanding = false;
      current_mem_tag = 0;
      return;
    }
    const bool changed = address_changed(l);
    const bool fill_now = fill_enable(in.mem_load_tag);
    // A fill in the cycle the address moves to another tag of the same line
    // overwrites the new address's line: it misses from the next cycle on,
    // whatever rd_valid says now, so the miss must be registered here or
    // nothing would ever request it.
    const bool fill_evicts_new_address = fill_now && l.rd_idx == last_index;
    const bool miss_pending_next = changed ? (!reply.rd_valid || fill_evicts_new_address)
                                           : (miss_outstanding && (reply.icache_mem_response & 0xf) == 0);
    if (changed || miss_outstanding || fill_now) current_mem_tag = reply.icache_mem_response & 0xf;
    miss_outstanding = miss_pending_next;
    last_index = l.rd_idx;
    last_tag = l.rd_tag;
  }

 private:
  static constexpr cache_read_address address_of(uint64_t fetch_address) {
    return {.rd_idx = static_cast<uint8_t>(bits(fetch_address, 9, 3)),
            .rd_tag = static_cast<uint32_t>(bits(fetch_address, 31, 10))};
  }
  bool address_changed(uint64_t fetch_address) const { return address_changed(address_of(fetch_address)); }
  bool address_changed(const cache_read_address& l) const {
    return l.rd_idx != last_index || l.rd_tag != last_tag;
  }
  bool fill_enable(uint8_t mem_load_tag) const {
    return current_mem_tag != 0 && (mem_load_tag & 0xf) == current_mem_tag;
  }

  // Undefined until the first reset edge; 0 here.
  uint8_t last_index = 0;  // 7 bits
  uint32_t last_tag = 0;   // 22 bits
  bool miss_outstanding = false;
  uint8_t current_mem_tag = 0;  // 4 bits; 0 = no line on its way
};

}  // namespace coresim::ooo
