// Reservation station of the out-of-order core.
//
// The station is an array of identical entries (RSEMODULES[k].entries) plus
// combinational logic around it:
//   - the free-entry search: two ripple chains through the entries that mark
//     the first (alloc_sel_a) and second (alloc_sel_b) empty entry, and
//     rs_two_free, the front end's room-for-two condition;
//   - the load and clear control of each entry;
//   - the dispatch routing (slot 1 to the first free entry, slot 2 to the
//     second) with the choice of each operand between the reorder buffer and
//     the register file;
//   - the oldest-ready issue selection (largest age count wins, equal counts
//     block each other) and the two issue multiplexers.
// The hardware's state is in the entries. Beside them the model keeps what it
// reads those registers through: the occupied and ready vectors, per tag the
// entries whose operand waits on it, and each entry's age as a key against
// one count of the age steps. For the entries it tracks, these hold the
// status and the age, which the model writes into the status and age
// registers where those are read (see `entry`, `write_held`). Every output
// of the station is a function of the entries' registers alone, so the top
// level can settle the station's outputs before it settles the front-end
// stall and the dispatch valids.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

// status_out of an entry.
namespace rs_status {
constexpr uint8_t EMPTY = 0;    // free
constexpr uint8_t WAIT_A = 1;   // operand A missing, B present
constexpr uint8_t WAIT_B = 2;   // operand B missing, A present
constexpr uint8_t WAIT_AB = 3;  // both missing
constexpr uint8_t READY = 4;    // both present
}  // namespace rs_status

// What an entry samples on its load inputs when entry_load is 1. The default
// values are the idle values that an entry not given a slot sees.
struct rs_load_inputs {
  instruction inst{};
  rob_tag dest_tag = NO_TAG;
  uint64_t rega_value = 0;
  uint64_t regb_value = 0;
  rob_tag taga = NO_TAG;
  rob_tag tagb = NO_TAG;

  bool operator==(const rs_load_inputs&) const = default;
};

// One source operand as an entry samples it at load: the tag it waits for
// (NO_TAG = present) and the value it holds until then.
struct rs_operand {
  rob_tag tag = NO_TAG;
  uint64_t value = 0;
};

// What the station wires of a completion bus: its tag and its value (the
// payload goes to the reorder buffer only).
struct rs_cdb_port {
  rob_tag tag = NO_TAG;
  uint64_t value = 0;

  rs_cdb_port() = default;
  rs_cdb_port(rob_tag t, uint64_t v) : tag(t), value(v) {}
  // Wired from the bus as the core drives it.
  rs_cdb_port(const cdb_packet& bus) : tag(bus.tag), value(bus.value) {}
  bool operator==(const rs_cdb_port&) const = default;
};

// The same port read in place: from the bus as the core drives it or from
// a port value.
struct rs_cdb_reads {
  const rob_tag& tag;
  const uint64_t& value;

  static rs_cdb_reads of(const cdb_packet& bus) { return {bus.tag, bus.value}; }
  static rs_cdb_reads of(const rs_cdb_port& port) { return {port.tag, port.value}; }
  rs_cdb_port port() const { return {tag, value}; }
};

// The per-entry control nets of one cycle.
struct rs_entry_control {
  bool entry_clear = false;
  bool entry_load = false;
  bool rs_dispatch_1 = false;
  bool rs_dispatch_2 = false;
  bool free_chain_a_in = false;
  bool free_chain_b_in = false;
};

// What one entry takes at the rising edge.
struct rs_entry_inputs {
  rs_entry_control control{};
  rs_load_inputs load{};  // sampled when control.entry_load is 1
  rs_cdb_port cdb_1{};
  rs_cdb_port cdb_2{};
};

// The combinational allocation signals of one entry.
struct rs_entry_allocation {
  bool alloc_sel_a = false;
  bool alloc_sel_b = false;
  bool free_chain_a_out = false;
  bool free_chain_b_out = false;

  bool operator==(const rs_entry_allocation&) const = default;
};

// ------------------------------------------------------------------ entry
template <core_config C>
class reservation_station_entry {
 public:
  // The entry's registers. Default values are the reset values. The
  // station's occupied-entry edge writes none of an issued entry's
  // registers: until a load writes them, they may hold the issued
  // instruction's bits, status and age included, where the plain clear
  // writes the reset values (see reservation_station::unwritten_). Nor does
  // it write status_out or age_out when it loads, wakes or ages an entry:
  // it holds the status and age of the entries it tracks in its vectors,
  // and writes them in where it hands an entry out (entry(k)) or clocks the
  // per-entry edge (see write_held); until then an occupied entry's
  // status_out and age_out may lag.
  // They are laid out as the issue port is (see issue_layout_matches): the
  // instruction, then the destination tag where the port has it, beside the
  // port's valid bit, and the two operand values.
  struct registers {
    instruction inst{.IR = NOP_WORD};
    uint8_t status_out = rs_status::EMPTY;  // 3 bits
    rob_tag dest_tag_out = NO_TAG;
    rob_tag waiting_taga = NO_TAG;
    rob_tag waiting_tagb = NO_TAG;
    uint8_t age_out = 0;  // wraps modulo 256
    uint64_t rega_value_out = 0;
    uint64_t regb_value_out = 0;

    bool operator==(const registers&) const = default;
  };
  // The issue port's fields at the offsets of the registers that drive them,
  // so that the issue multiplexer moves them as one block; the port's valid
  // bit is the status byte's place, and what the block puts in the port's
  // padding (the waiting tags and the age) no one reads.
  static constexpr bool issue_layout_matches =
      sizeof(registers) == sizeof(issue_port) && offsetof(registers, inst) == offsetof(issue_port, inst) &&
      offsetof(registers, status_out) == offsetof(issue_port, valid) &&
      offsetof(registers, dest_tag_out) == offsetof(issue_port, dest_reg) &&
      offsetof(registers, rega_value_out) == offsetof(issue_port, rega) &&
      offsetof(registers, regb_value_out) == offsetof(issue_port, regb) &&
      offsetof(issue_port, dest_reg) + sizeof(rob_tag) <= offsetof(issue_port, rega);

  // Registered outputs.
  uint8_t status_out() const { return r_.status_out; }
  uint8_t age_out() const { return r_.age_out; }
  rob_tag dest_tag_out() const { return r_.dest_tag_out; }
  bool empty() const { return r_.status_out == rs_status::EMPTY; }
  const registers& state() const { return r_; }

  // Sets every register at once: for hand-built states in test fixtures.
  void set_state(const registers& r) { r_ = r; }

  // Free-entry search, combinational from status_out and the chain inputs.
  rs_entry_allocation allocation(bool free_chain_a_in, bool free_chain_b_in) const {
    const bool e = empty();
    rs_entry_allocation a;
    a.alloc_sel_a = e && !free_chain_a_in;
    a.alloc_sel_b = e && !free_chain_b_in && free_chain_a_in;
    a.free_chain_a_out = free_chain_a_in || a.alloc_sel_a;
    a.free_chain_b_out = free_chain_b_in || a.alloc_sel_b;
    return a;
  }

  // Priorities: clear, then load, then wake-up and the age step.
  void rising_edge(const rs_entry_inputs& in) {
    if (in.control.entry_clear) {
      clear();
    } else if (in.control.entry_load) {
      take_load(in.control, in.load, in.cdb_1, in.cdb_2);
    } else {
      rising_edge_unloaded(in);
    }
  }

  // The same edge for inputs with entry_clear high: every register back to
  // its reset value, written as one block copied from a reset image rather
  // than field by field.
  void clear() { std::memcpy(static_cast<void*>(&r_), &reset_image, sizeof r_); }

  // The same edge for inputs with entry_load high and entry_clear low, the
  // load inputs read in place: the slot's instruction and destination tag
  // and its two routed operands. The entry takes its slot, capturing from
  // the buses what they carry.
  [[gnu::always_inline]] void rising_edge_loaded(const rs_entry_control& c, const instruction& inst,
                                                 rob_tag dest_tag, rs_operand a, rs_operand b,
                                                 const rs_cdb_port& cdb_1, const rs_cdb_port& cdb_2) {
    const bool both = c.rs_dispatch_1 && c.rs_dispatch_2;
    const bool any = c.rs_dispatch_1 || c.rs_dispatch_2;
    const rs_entry_allocation s = allocation(c.free_chain_a_in, c.free_chain_b_in);
    take_slot(inst, dest_tag, a, b, cdb_1, cdb_2,
              (s.alloc_sel_b && both)                     ? 2
              : ((s.alloc_sel_a || s.alloc_sel_b) && any) ? 1
                                                          : 0);
  }

  // The loaded edge with its start age already formed from the chains and
  // the dispatch nets: every register written once.
  [[gnu::always_inline]] void take_slot(const instruction& inst, rob_tag dest_tag, rs_operand a, rs_operand b,
                                        const rs_cdb_port& cdb_1, const rs_cdb_port& cdb_2, uint8_t age) {
    capture(a.tag, a.value, cdb_1, cdb_2, a.tag, a.value);
    capture(b.tag, b.value, cdb_1, cdb_2, b.tag, b.value);
    take_slot_uncaptured(inst, dest_tag, a, b, age);
  }

  // The same before the buses: the operands as routed, each waiting for its
  // tag.
  [[gnu::always_inline]] void take_slot_uncaptured(const instruction& inst, rob_tag dest_tag, rs_operand a,
                                                   rs_operand b, uint8_t age) {
    take_slot_held(inst, dest_tag, a, b);
    r_.status_out = state_of(a.tag, b.tag);
    r_.age_out = age;
  }

  // The same for a station that holds the entry's status and age in its
  // vectors and then wakes by tag the operands a bus fills (wake_a,
  // wake_b), the loaded ones among them: every register but status_out and
  // age_out, which the station writes in (write_held) before anything reads
  // them.
  [[gnu::always_inline]] void take_slot_held(const instruction& inst, rob_tag dest_tag, rs_operand a,
                                             rs_operand b) {
    r_.dest_tag_out = dest_tag;
    r_.inst = inst;
    mask_select_fields(r_.inst);
    // An index as wide as its byte is copied whole with the instruction.
    if constexpr (C.pht_index_bits < 8)
      r_.inst.pht_index = static_cast<uint8_t>(inst.pht_index & mask(C.pht_index_bits));
    r_.waiting_taga = a.tag;
    r_.rega_value_out = a.value;
    r_.waiting_tagb = b.tag;
    r_.regb_value_out = b.value;
  }

  // The parts of the unloaded edge, for a station that has found by tag
  // which operands a bus fills (bus 1 first, so bus 1 wins) and holds the
  // entry's status in its vectors: operand A or B takes the bus value and
  // stops waiting; the status, which follows the two waiting tags, is left
  // to write_held. Only for an occupied entry whose status is its waiting
  // tags' (see consistent()); a ready entry captures nothing. Each returns
  // whether the entry is now ready.
  bool wake_a(uint64_t value) {
    r_.waiting_taga = NO_TAG;
    r_.rega_value_out = value;
    return r_.waiting_tagb == NO_TAG;
  }
  bool wake_b(uint64_t value) {
    r_.waiting_tagb = NO_TAG;
    r_.regb_value_out = value;
    return r_.waiting_taga == NO_TAG;
  }
  // The status and age of an occupied entry as a station holds them: the
  // status ready, or the one its waiting tags give.
  void write_held(bool ready, uint8_t age) {
    r_.status_out = ready ? rs_status::READY : state_of(r_.waiting_taga, r_.waiting_tagb);
    r_.age_out = age;
  }

  // The unloaded edge leaves the status as it is unless a bus fills an
  // operand: an empty entry with age 0, a ready entry, or a waiting entry
  // whose status is the one its waiting tags give. Every entry that the
  // station clears or loads is so; a hand-set state need not be.
  bool consistent() const {
    if (r_.status_out == rs_status::EMPTY) return r_.age_out == 0;
    return r_.status_out == rs_status::READY || r_.status_out == state_of(r_.waiting_taga, r_.waiting_tagb);
  }

  // The same edge for inputs with entry_clear and entry_load low: wake-up
  // and the age step only; the load inputs are not read.
  void rising_edge_unloaded(const rs_entry_inputs& in) {
    const auto age_step = static_cast<uint8_t>(in.control.rs_dispatch_1 + in.control.rs_dispatch_2);
    const rs_cdb_port& cdb_1 = in.cdb_1;
    const rs_cdb_port& cdb_2 = in.cdb_2;
    if (empty()) {
      // An empty entry already holds its reset values; status and age stay 0.
      r_.status_out = rs_status::EMPTY;
      r_.age_out = 0;
      return;
    }
    if (r_.status_out != rs_status::READY) {  // a ready entry has nothing to capture
      capture(r_.waiting_taga, r_.rega_value_out, cdb_1, cdb_2, r_.waiting_taga, r_.rega_value_out);
      capture(r_.waiting_tagb, r_.regb_value_out, cdb_1, cdb_2, r_.waiting_tagb, r_.regb_value_out);
      r_.status_out = state_of(r_.waiting_taga, r_.waiting_tagb);
    }
    r_.age_out = static_cast<uint8_t>(r_.age_out + age_step);
  }

 private:
  void take_load(const rs_entry_control& c, const rs_load_inputs& load, const rs_cdb_port& cdb_1,
                 const rs_cdb_port& cdb_2) {
    rising_edge_loaded(c, load.inst, load.dest_tag, {load.taga, load.rega_value},
                       {load.tagb, load.regb_value}, cdb_1, cdb_2);
  }

  // opa_select, opb_select and alu_func to their widths (2, 2 and 5 bits).
  // They are the instruction's first three bytes, so one AND of its first
  // word masks all three; the fourth byte, rd_mem, keeps all its bits.
  static_assert(offsetof(instruction, opa_select) == 0 && offsetof(instruction, opb_select) == 1 &&
                offsetof(instruction, alu_func) == 2 && offsetof(instruction, rd_mem) == 3);
  static void mask_select_fields(instruction& inst) {
    uint32_t low;
    std::memcpy(&low, &inst, sizeof low);
    low &= std::endian::native == std::endian::little ? 0xff1f0303u : 0x03031fffu;
    std::memcpy(static_cast<void*>(&inst), &low, sizeof low);
  }

  // Wake-up of one operand: tag t with value v, against both buses (bus 1 wins).
  static void capture(rob_tag t, uint64_t v, const rs_cdb_port& cdb_1, const rs_cdb_port& cdb_2,
                      rob_tag& next_tag, uint64_t& next_value) {
    const bool match1 = t != NO_TAG && t == cdb_1.tag;
    const bool match2 = t != NO_TAG && t == cdb_2.tag;
    next_tag = (match1 || match2) ? NO_TAG : t;
    next_value = match1 ? cdb_1.value : match2 ? cdb_2.value : v;
  }

  // The waiting codes are the two wait bits (A in bit 0, B in bit 1).
  static_assert(rs_status::WAIT_A == 1 && rs_status::WAIT_B == 2 && rs_status::WAIT_AB == 3);
  static uint8_t state_of(rob_tag taga, rob_tag tagb) {
    const unsigned waits = unsigned{taga != NO_TAG} | unsigned{tagb != NO_TAG} << 1;
    return waits != 0 ? static_cast<uint8_t>(waits) : rs_status::READY;
  }

  static constexpr registers reset_image{};
  registers r_{};
};

// ---------------------------------------------------------------- station
// Per-entry one-bit nets of the station: bit k belongs to entry k.
using rs_entry_vector = uint32_t;

// What the station takes at the edge besides its dispatch slots and their
// requests: the reorder buffer's operand values, the completion buses, the
// issue stalls and the clear net. A net of the core.
struct reservation_station_port_inputs {
  uint64_t rob_inst1_taga_value = 0;
  uint64_t rob_inst1_tagb_value = 0;
  uint64_t rob_inst2_taga_value = 0;
  uint64_t rob_inst2_tagb_value = 0;
  rs_cdb_port cdb_1{};
  rs_cdb_port cdb_2{};
  bool issue_stall_1 = false;
  bool issue_stall_2 = false;
  bool reset_flush_or_halted = false;
  bool operator==(const reservation_station_port_inputs&) const = default;
};

// The same inputs read in place where the core drives them (the reorder
// buffer's read ports as settled, the completion buses, the execute stage's
// issue stalls, the clear net) or from a port-inputs value.
struct rs_port_reads {
  const uint64_t& rob_inst1_taga_value;
  const uint64_t& rob_inst1_tagb_value;
  const uint64_t& rob_inst2_taga_value;
  const uint64_t& rob_inst2_tagb_value;
  rs_cdb_reads cdb_1;
  rs_cdb_reads cdb_2;
  const bool& issue_stall_1;
  const bool& issue_stall_2;
  const bool& reset_flush_or_halted;

  static rs_port_reads of(const reservation_station_port_inputs& in) {
    return {in.rob_inst1_taga_value, in.rob_inst1_tagb_value,    in.rob_inst2_taga_value,
            in.rob_inst2_tagb_value, rs_cdb_reads::of(in.cdb_1), rs_cdb_reads::of(in.cdb_2),
            in.issue_stall_1,        in.issue_stall_2,           in.reset_flush_or_halted};
  }
};

// All the station takes at the edge, its two dispatch slots as packets.
struct reservation_station_inputs : reservation_station_port_inputs {
  dispatch_packet dispatch_1{};
  dispatch_packet dispatch_2{};
  bool rs_request_1 = false;  // dispatch_1.valid AND NOT frontend_stall
  bool rs_request_2 = false;  // dispatch_2.valid AND NOT frontend_stall
  bool operator==(const reservation_station_inputs&) const = default;
};

// One dispatch slot's request and the fields that an entry loads from it,
// read in place where the core drives them (the dispatch valid, the ff_
// register's instruction, the register file's and the rename map's read
// ports, the dispatch tag) or from a packet.
struct rs_dispatch_slot_reads {
  const bool& request;
  const instruction& inst;
  const uint64_t& rega_value;
  const uint64_t& regb_value;
  const rob_tag& taga;
  const rob_tag& tagb;
  const rob_tag& dest_tag;

  static rs_dispatch_slot_reads of(const bool& request, const dispatch_packet& d) {
    return {request, d.inst, d.rega_value, d.regb_value, d.taga, d.tagb, d.dest_tag};
  }
};
struct rs_dispatch_reads {
  rs_dispatch_slot_reads slot_1;
  rs_dispatch_slot_reads slot_2;
};

// Free-entry search: the per-entry selects and the station condition.
struct rs_allocation_nets {
  rs_entry_vector alloc_sel_a = 0;  // first empty entry in chain order
  rs_entry_vector alloc_sel_b = 0;  // second empty entry in chain order
  bool rs_two_free = false;         // at least two entries are empty

  bool operator==(const rs_allocation_nets&) const = default;
};

struct rs_issue_grants {
  rs_entry_vector issue_grant_1 = 0;
  rs_entry_vector issue_grant_2 = 0;

  bool operator==(const rs_issue_grants&) const = default;
};

// Everything the station drives that depends on its registers only, but the
// issue ports: the free-entry search and the grants. They also drive the
// entries' load and clear control, so the clocked logic takes them from
// here. The issue multiplexers (issue_mux) are read in place by the stage
// registers they feed, before the station's edge.
struct reservation_station_outputs {
  bool rs_two_free = false;
  rs_issue_grants grants{};
  rs_allocation_nets allocation{};

  bool operator==(const reservation_station_outputs&) const = default;
};

template <core_config C>
class reservation_station {
 public:
  static constexpr unsigned N = C.rs_entries;
  static_assert(N >= 2 && N <= 32, "per-entry nets are held in 32-bit vectors");
  using entry_type = reservation_station_entry<C>;
  using entry_vector = rs_entry_vector;

  // Entry k with every register as the hardware holds it: a tracked
  // entry's status and age as the occupied-entry edge holds them.
  entry_type entry(unsigned k) const {
    if (bit(unwritten(), k)) return entry_type{};
    entry_type e = entries_[k];
    if (bit(occupied_ & ~stale_, k)) e.write_held(bit(ready_, k), held_age(k));
    return e;
  }
  // Hand-built entry state for test fixtures.
  void set_entry_state(unsigned k, const typename entry_type::registers& r) {
    for (entry_vector w = unwritten(); w != 0; w &= w - 1) entries_[lowest(w)].clear();
    unwritten_ = 0;
    write_held();
    entries_[k].set_state(r);
    decode_status();
  }

  // The free-entry search and the oldest-ready selection.
  reservation_station_outputs outputs() const {
    reservation_station_outputs o;
    o.allocation = allocation(~occupied_ & static_cast<entry_vector>(mask(N)));
    o.rs_two_free = o.allocation.rs_two_free;
    o.grants = select();
    return o;
  }

  // Issue multiplexer: the fields of the entry named by a one-hot grant
  // vector (issue_grant_1 drives issue port 1, issue_grant_2 port 2), all
  // zeros when the vector is zero.
  issue_port issue_mux(entry_vector grant) const {
    issue_port p;
    issue_mux(grant, p);
    return p;
  }
  // The same, driven into the register that takes the port.
  void issue_mux(entry_vector grant, issue_port& p) const {
    if (grant == 0) {
      p = {};
      return;
    }
    const auto& r = entries_[lowest(grant)].state();
    // inst, dest_reg, rega and regb as one block, then the valid bit over
    // the status byte.
    static_assert(entry_type::issue_layout_matches);
    std::memcpy(static_cast<void*>(&p), &r, sizeof p);
    p.valid = true;
  }

  // Load inputs of a routed slot: the slot's fields, with each source taken
  // from the reorder buffer when its tag is ready there (bits 7:6 = 01), else
  // the register-file value with the tag to wait for (NO_TAG = present).
  static rs_load_inputs slot_load_inputs(const dispatch_packet& d, uint64_t rob_taga_value,
                                         uint64_t rob_tagb_value) {
    const rs_operand a = source(d.taga, d.rega_value, rob_taga_value);
    const rs_operand b = source(d.tagb, d.regb_value, rob_tagb_value);
    return {.inst = d.inst,
            .dest_tag = d.dest_tag,
            .rega_value = a.value,
            .regb_value = b.value,
            .taga = a.tag,
            .tagb = b.tag};
  }
  static rs_operand source(rob_tag tag, uint64_t rf_value, uint64_t rob_value) {
    // Bits 7:6 = 01, as one compare of the tag's byte: 0x40..0x7f less 0x40.
    const bool rob_ready = static_cast<uint8_t>(tag - 0x40) < 0x40;
    return {.tag = rob_ready ? NO_TAG : tag, .value = rob_ready ? rob_value : rf_value};
  }

  // The rising edge: every entry clocked with its own control, chain
  // inputs and routed load inputs, as the hardware has them.
  void rising_edge(const reservation_station_inputs& in) {
    for (entry_vector w = unwritten(); w != 0; w &= w - 1) entries_[lowest(w)].clear();
    unwritten_ = 0;
    const reservation_station_outputs o = outputs();
    write_held();
    const rs_allocation_nets& a = o.allocation;
    const control_nets c = control(in.rs_request_1, in.rs_request_2, in.issue_stall_1, in.issue_stall_2,
                                   in.reset_flush_or_halted, a, o.grants);
    bool chain_a = false, chain_b = false;
    for (unsigned k = 0; k < N; ++k) {
      rs_entry_inputs e{.control = {.entry_clear = bit(c.entry_clear, k),
                                    .entry_load = bit(c.entry_load, k),
                                    .rs_dispatch_1 = c.rs_dispatch_1,
                                    .rs_dispatch_2 = c.rs_dispatch_2,
                                    .free_chain_a_in = chain_a,
                                    .free_chain_b_in = chain_b},
                        .cdb_1 = in.cdb_1,
                        .cdb_2 = in.cdb_2};
      if (bit(a.alloc_sel_a, k) && c.rs_dispatch_1)
        e.load = slot_load_inputs(in.dispatch_1, in.rob_inst1_taga_value, in.rob_inst1_tagb_value);
      else if (bit(a.alloc_sel_b, k) && c.rs_dispatch_2)
        e.load = slot_load_inputs(in.dispatch_2, in.rob_inst2_taga_value, in.rob_inst2_tagb_value);
      const rs_entry_allocation chain = entries_[k].allocation(chain_a, chain_b);
      chain_a = chain.free_chain_a_out;
      chain_b = chain.free_chain_b_out;
      entries_[k].rising_edge(e);
    }
    decode_status();
  }

  // The same edge, clocking only the entries that change, with the
  // station's outputs settled for this cycle: the load and clear control is
  // driven by their search and select nets, and the status vectors say
  // which entries are occupied, which are ready and which operand waits for
  // which tag. So a bus wakes exactly the operands that wait for its tag, an
  // occupied entry takes the age step, an issued entry is cleared and a
  // chosen free entry takes its slot; every other entry keeps its registers.
  void rising_edge_occupied(const reservation_station_inputs& in,
                            const reservation_station_outputs& settled) {
    rising_edge_occupied(rs_port_reads::of(in),
                         {rs_dispatch_slot_reads::of(in.rs_request_1, in.dispatch_1),
                          rs_dispatch_slot_reads::of(in.rs_request_2, in.dispatch_2)},
                         settled);
  }
  // The same, the port inputs and the dispatch slots read in place. A slot
  // is read only when it dispatches, so never while its packet would be
  // cleared.
  void rising_edge_occupied(const rs_port_reads& in, const rs_dispatch_reads& slots,
                            const reservation_station_outputs& settled) {
    // The clear net wins over every load, capture and age step, so a cleared
    // entry reads none of its other inputs.
    if (in.reset_flush_or_halted) {
      for (entry_vector w = occupied_ & ~ready_ & ~stale_; w != 0; w &= w - 1) {
        const auto& r = entries_[lowest(w)].state();
        waiting_[r.waiting_taga] = 0;
        waiting_[r.waiting_tagb] = 0;
      }
      waiting_[NO_TAG] = 0;
      for (entry_type& e : entries_) e.clear();
      occupied_ = ready_ = stale_ = unwritten_ = 0;
      return;
    }
    // The load and clear control as control() forms it, each net a value of
    // its own rather than a field of one struct of nets.
    const rs_allocation_nets& a = settled.allocation;
    const bool rs_dispatch_1 = rs_dispatch(slots.slot_1.request, a);
    const bool rs_dispatch_2 = rs_dispatch(slots.slot_2.request, a);

    // Issued entries: granted, so ready, so waiting for no tag (the clear
    // net is the issue net here). They leave the occupied and ready vectors
    // (the ready vector below, past the stale entries, which are never
    // ready) and none of their registers is written.
    const entry_vector issued = entry_issued(in.issue_stall_1, in.issue_stall_2, settled.grants);
    unwritten_ |= issued;
    occupied_ &= ~issued;

    // The age step of every occupied entry, counted once for all of them.
    const auto age_count = static_cast<uint8_t>(age_count_ + rs_dispatch_1 + rs_dispatch_2);
    age_count_ = age_count;

    // Hand-set entries whose status is not their waiting tags' take the
    // per-entry edge once; from then on they are tracked like the others.
    if (stale_ != 0) {
      const rs_entry_inputs held{.control = {.rs_dispatch_1 = rs_dispatch_1, .rs_dispatch_2 = rs_dispatch_2},
                                 .cdb_1 = in.cdb_1.port(),
                                 .cdb_2 = in.cdb_2.port()};
      occupied_ &= ~stale_;
      for (entry_vector w = stale_; w != 0; w &= w - 1) {
        entries_[lowest(w)].rising_edge_unloaded(held);
        track_written(lowest(w));
      }
      stale_ = 0;
    }
    ready_ &= ~issued;

    // The entries that take a slot, their operands as routed. The first
    // free entry sees both chains at 0, so it starts at age 1; the second
    // sees chain A at 1 and chain B at 0, so it starts at age 2 when slot 1
    // dispatches beside it, else 1.
    if (rs_dispatch_1) {
      const rs_dispatch_slot_reads& d = slots.slot_1;
      load_slot(lowest(a.alloc_sel_a), d, source(d.taga, d.rega_value, in.rob_inst1_taga_value),
                source(d.tagb, d.regb_value, in.rob_inst1_tagb_value), 1, age_count);
    }
    if (rs_dispatch_2) {
      const rs_dispatch_slot_reads& d = slots.slot_2;
      load_slot(lowest(a.alloc_sel_b), d, source(d.taga, d.rega_value, in.rob_inst2_taga_value),
                source(d.tagb, d.regb_value, in.rob_inst2_tagb_value), rs_dispatch_1 ? 2 : 1, age_count);
    }

    // Wake-up by tag, bus 1 first: an operand that bus 1 fills no longer
    // waits for bus 2. The loaded entries wait in the vectors like the
    // others, so a bus fills their operands as the load's capture does; the
    // stale entries have already met both buses and wait for neither tag.
    // The present operands just entered under NO_TAG are cleared from it
    // first, so that an idle bus wakes nothing.
    waiting_[NO_TAG] = 0;
    wake(in.cdb_1);
    wake(in.cdb_2);
  }

 private:
  // Load and clear control of one cycle.
  struct control_nets {
    bool rs_dispatch_1 = false;
    bool rs_dispatch_2 = false;
    entry_vector entry_load = 0;
    entry_vector entry_issued = 0;
    entry_vector entry_clear = 0;
  };

  // The lowest entry of a vector that has one: every caller's vector holds
  // an entry (a loop's remaining bits, a grant, the free entry a dispatch
  // takes), so the count needs no case for an empty vector.
  static unsigned lowest(entry_vector v) {
    if (v == 0) __builtin_unreachable();
    return static_cast<unsigned>(std::countr_zero(v));
  }

  // Oldest-ready selection over the ready entries, lowest entry first: the
  // largest and second-largest ready ages with how many entries hold each.
  // A shared largest age grants nothing on either port, a shared
  // second-largest nothing on port 2, exactly as the per-pair grant terms.
  rs_issue_grants select() const {
    // No ready entry grants nothing; a lone ready entry has the largest age
    // alone and no second.
    if ((ready_ & (ready_ - 1)) == 0) return {.issue_grant_1 = ready_};
    // Two ready entries: the older on port 1, the other on port 2; equal
    // ages block each other.
    const entry_vector rest = ready_ & (ready_ - 1);
    if ((rest & (rest - 1)) == 0) {
      const entry_vector first = ready_ & ~rest;
      const uint8_t age_first = static_cast<uint8_t>(age_key_[lowest(first)] + age_count_);
      const uint8_t age_rest = static_cast<uint8_t>(age_key_[lowest(rest)] + age_count_);
      if (age_first == age_rest) return {};
      return age_first > age_rest ? rs_issue_grants{first, rest} : rs_issue_grants{rest, first};
    }
    // Three ready entries: the one older than both others on port 1 (none
    // if the oldest age is shared), the older of the other two on port 2
    // (none if they share their age).
    const entry_vector last = rest & (rest - 1);
    if ((last & (last - 1)) == 0) {
      const entry_vector e0 = ready_ & ~rest, e1 = rest & ~last;
      const uint8_t a0 = held_age(lowest(e0)), a1 = held_age(lowest(e1)), a2 = held_age(lowest(last));
      const auto older = [](entry_vector p, uint8_t age_p, entry_vector q, uint8_t age_q) -> entry_vector {
        return age_p == age_q ? 0 : age_p > age_q ? p : q;
      };
      if (a0 > a1 && a0 > a2) return {e0, older(e1, a1, last, a2)};
      if (a1 > a0 && a1 > a2) return {e1, older(e0, a0, last, a2)};
      if (a2 > a0 && a2 > a1) return {last, older(e0, a0, e1, a1)};
      return {};
    }
    rs_issue_grants g;
    int max1 = -1, max2 = -1;
    unsigned count1 = 0, count2 = 0, idx1 = 0, idx2 = 0;
    for (entry_vector w = ready_; w != 0; w &= w - 1) {
      const unsigned k = lowest(w);
      const int age = static_cast<uint8_t>(age_key_[k] + age_count_);
      if (age > max1) {
        max2 = max1, count2 = count1, idx2 = idx1;
        max1 = age, count1 = 1, idx1 = k;
      } else if (age == max1) {
        ++count1;
      } else if (age > max2) {
        max2 = age, count2 = 1, idx2 = k;
      } else if (age == max2) {
        ++count2;
      }
    }
    if (count1 == 1) {
      g.issue_grant_1 = entry_vector{1} << idx1;
      if (count2 == 1) g.issue_grant_2 = entry_vector{1} << idx2;
    }
    return g;
  }

  static rs_allocation_nets allocation(entry_vector empty) {
    rs_allocation_nets n;
    const entry_vector rest = empty & (empty - 1);  // all but the lowest empty entry
    n.alloc_sel_a = empty ^ rest;                   // the lowest empty entry
    n.alloc_sel_b = rest & (~rest + 1);             // the next one
    n.rs_two_free = rest != 0;
    return n;
  }

  static bool rs_dispatch(bool rs_request, const rs_allocation_nets& a) { return rs_request & a.rs_two_free; }
  static entry_vector entry_issued(bool issue_stall_1, bool issue_stall_2, const rs_issue_grants& g) {
    return (issue_stall_1 ? 0 : g.issue_grant_1) | (issue_stall_2 ? 0 : g.issue_grant_2);
  }
  static control_nets control(bool rs_request_1, bool rs_request_2, bool issue_stall_1, bool issue_stall_2,
                              bool reset_flush_or_halted, const rs_allocation_nets& a,
                              const rs_issue_grants& g) {
    control_nets c;
    c.rs_dispatch_1 = rs_dispatch(rs_request_1, a);
    c.rs_dispatch_2 = rs_dispatch(rs_request_2, a);
    c.entry_load = (c.rs_dispatch_1 ? a.alloc_sel_a : 0) | (c.rs_dispatch_2 ? a.alloc_sel_b : 0);
    c.entry_issued = entry_issued(issue_stall_1, issue_stall_2, g);
    c.entry_clear = reset_flush_or_halted ? static_cast<entry_vector>(mask(N)) : c.entry_issued;
    return c;
  }

  // A bus with a tag fills the operands waiting for it. An idle bus
  // (NO_TAG) finds the word under NO_TAG clear, as the edge leaves it.
  void wake(const rs_cdb_reads& bus) {
    uint64_t& waiting = waiting_[bus.tag];
    if (waiting == 0) return;  // no operand waits for this tag
    for (entry_vector w = operand_a(waiting); w != 0; w &= w - 1) {
      const unsigned k = lowest(w);
      ready_ |= entry_vector{entries_[k].wake_a(bus.value)} << k;
    }
    for (entry_vector w = operand_b(waiting); w != 0; w &= w - 1) {
      const unsigned k = lowest(w);
      ready_ |= entry_vector{entries_[k].wake_b(bus.value)} << k;
    }
    waiting = 0;
  }

  // The age of tracked entry k.
  uint8_t held_age(unsigned k) const { return static_cast<uint8_t>(age_key_[k] + age_count_); }

  // Writes what the vectors hold of every tracked entry into its registers:
  // its status into status_out, its age into age_out.
  void write_held() {
    for (entry_vector w = occupied_ & ~stale_; w != 0; w &= w - 1) {
      const unsigned k = lowest(w);
      entries_[k].write_held(bit(ready_, k), held_age(k));
    }
  }

  // Enters entry k, consistent and not yet in any vector, in the vectors.
  void track(unsigned k) {
    const auto& r = entries_[k].state();
    const entry_vector b = entry_vector{1} << k;
    if (r.status_out == rs_status::EMPTY) return;
    occupied_ |= b;
    if (r.status_out == rs_status::READY) {
      ready_ |= b;
      return;
    }
    // Consistent: an operand waits exactly when its tag is not NO_TAG.
    waiting_[r.waiting_taga] |= waits_a(b);
    waiting_[r.waiting_tagb] |= waits_b(b);
  }

  // The same for an entry whose age_out has just been written: its age
  // counts from now.
  void track_written(unsigned k) {
    age_key_[k] = static_cast<uint8_t>(entries_[k].age_out() - age_count_);
    track(k);
  }

  // Entry k takes a dispatch slot, its operands as routed, and is entered
  // in the vectors, occupied and consistent by its load: from the values
  // just written, so that nothing is read back from its registers.
  [[gnu::always_inline]] void load_slot(unsigned k, const rs_dispatch_slot_reads& d, rs_operand a,
                                        rs_operand b, uint8_t age, uint8_t age_count) {
    entries_[k].take_slot_held(d.inst, d.dest_tag, a, b);
    const entry_vector v = entry_vector{1} << k;
    age_key_[k] = static_cast<uint8_t>(age - age_count);
    occupied_ |= v;
    if (a.tag == NO_TAG && b.tag == NO_TAG) {
      ready_ |= v;
      return;
    }
    waiting_[a.tag] |= waits_a(v);
    waiting_[b.tag] |= waits_b(v);
  }

  // The vectors decoded afresh from every entry's registers.
  void decode_status() {
    occupied_ = ready_ = stale_ = 0;
    waiting_.fill(0);
    for (unsigned k = 0; k < N; ++k) {
      if (entries_[k].consistent()) {
        track_written(k);
      } else {
        stale_ |= entry_vector{1} << k;
        if (!entries_[k].empty()) occupied_ |= entry_vector{1} << k;
      }
    }
  }

  std::array<entry_type, N> entries_{};

  // Status vectors: the decode of the entries' status and waiting-tag
  // registers, kept up to date at each edge (bit k belongs to entry k). For
  // a tracked entry (occupied, not stale) they hold the status that its
  // status_out may lag: ready, else the one its waiting tags give.
  entry_vector occupied_ = 0;  // status_out != EMPTY
  entry_vector ready_ = 0;     // status_out == READY
  entry_vector stale_ = 0;     // not consistent(): clocked by the per-entry edge
  // Entries cleared at issue by the occupied-entry edge, which writes none
  // of their registers: they still hold what the issued instruction left
  // there, its status and age included, not the reset values the plain
  // clear writes. Nothing reads them while the entry is empty: the vectors
  // hold it as empty, the issue multiplexers read granted, so occupied,
  // entries only, a load writes every register the vectors do not hold,
  // the per-entry edge and set_entry_state clear them first, and entry(k)
  // shows them at their reset values. Those are the entries of unwritten_
  // that are empty: a load leaves an entry's bit set, and the entry is
  // occupied until it issues again.
  entry_vector unwritten_ = 0;
  entry_vector unwritten() const { return unwritten_ & ~occupied_; }
  // The age step of the occupied entries, counted instead of written into
  // each: age_count_ sums the steps of every edge (modulo 256, as age_out
  // wraps), and an occupied, tracked entry's age is age_key_[k] plus
  // age_count_, so that the selection reads the ages side by side. Its
  // age_out is not written while it is tracked: from its load, or the last
  // write of its age_out, it may lag; entry(k) and the plain edge write it
  // in (write_held).
  uint8_t age_count_ = 0;
  std::array<uint8_t, N> age_key_{};
  // For each tag, the waiting entries whose operand A waits for it (bit k
  // of the low half for entry k) and those whose operand B does (the high
  // half), so that a bus finds both in one word. Under NO_TAG, bits that no
  // one reads: tracking an entry sets its bit under each of its two waiting
  // tags, NO_TAG for a present operand, and the occupied-entry edge clears
  // that word before the buses wake, so an idle bus finds no operand.
  static uint64_t waits_a(entry_vector v) { return v; }
  static uint64_t waits_b(entry_vector v) { return uint64_t{v} << 32; }
  static entry_vector operand_a(uint64_t waiting) { return static_cast<entry_vector>(waiting); }
  static entry_vector operand_b(uint64_t waiting) { return static_cast<entry_vector>(waiting >> 32); }
  std::array<uint64_t, 256> waiting_{};
};

}  // namespace coresim::ooo
