// Reorder buffer: a circular queue of entries that keeps every dispatched
// instruction in program order until it retires. Up to two instructions enter
// at the tail each cycle and take the entry index as their rob_tag; entries
// complete when a completion bus carries their tag; up to two completed
// instructions leave at the head each cycle through the two retire slots; four
// operand read ports hand completed but unretired results to dispatch.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

// State of one reorder-buffer entry (2 bits; 3 never occurs).
enum class rob_entry_state : uint8_t { FREE = 0, WAITING = 1, COMPLETE = 2 };

// ------------------------------------------------------------------ entry
struct reorder_buffer_entry_inputs {
  bool clear = false;        // the entry retires, or the buffer empties
  bool alloc = false;        // a dispatch slot takes the entry
  uint8_t entry_index = 0;   // the entry's own index, its rob_tag
  uint8_t register_in = 31;  // the allocating slot's destination register
  cdb_packet cdb_1{};
  cdb_packet cdb_2{};
  bool operator==(const reorder_buffer_entry_inputs&) const = default;
};

// The record of one in-flight instruction. Knows nothing of head, tail or
// program order; a flush or a halt reaches it as `clear`.
template <core_config C>
class reorder_buffer_entry {
 public:
  // The entry's registers. Default values are the reset (and clear) values.
  // Laid out as a retire slot (register, one byte, value, payload), so that
  // a retiring entry drives its slot as one block (see drive_retire_slot).
  struct registers {
    uint8_t register_out = 31;  // 5 bits; 31 = writes no register
    rob_entry_state state_out = rob_entry_state::FREE;
    uint64_t value = 0;
    // Branch result 2 bits, pattern index C.pht_index_bits. Read only while
    // the entry is COMPLETE, and a completion writes it whole: the changing
    // edge's clear and allocation leave it as it was (state() shows it at
    // its reset value while the entry is FREE or WAITING).
    completion_payload payload_out{};

    bool operator==(const registers&) const = default;
  };

  // Registered outputs.
  rob_entry_state state_out() const { return r_.state_out; }
  uint8_t register_out() const { return r_.register_out; }
  const completion_payload& payload_out() const { return r_.payload_out; }
  uint64_t value() const { return r_.value; }
  // The registers, the payload at its reset value unless the entry is
  // COMPLETE (where the edges' stored bits may differ, no read sees them).
  registers state() const {
    registers r = r_;
    if (r.state_out != rob_entry_state::COMPLETE) r.payload_out = {};
    return r;
  }

  // Sets every register at once: for hand-built states in test fixtures.
  void set_state(const registers& r) { r_ = r; }

  // The result as it will stand after this cycle's completion; lane 1 wins
  // when both buses name the entry. (`clear` and `register_in` take no part.)
  uint64_t value_bypass(const reorder_buffer_entry_inputs& in) const {
    return value_bypass(in.entry_index, in.alloc, in.cdb_1, in.cdb_2);
  }
  // The same from the inputs it reads, the buses read in place.
  uint64_t value_bypass(uint8_t entry_index, bool alloc, const cdb_packet& cdb_1,
                        const cdb_packet& cdb_2) const {
    if (!alloc)
      if (const cdb_packet* bus = completing_bus(entry_index, cdb_1, cdb_2)) return bus->value;
    return r_.value;
  }
  // The bus that names entry k this cycle, lane 1 first, or none.
  static const cdb_packet* completing_bus(uint8_t k, const cdb_packet& cdb_1, const cdb_packet& cdb_2) {
    return cdb_1.tag == k ? &cdb_1 : cdb_2.tag == k ? &cdb_2 : nullptr;
  }

  // The retire slot a COMPLETE entry with index k drives: its register,
  // tag k, its value_bypass (alloc 0) and its payload. The registers are
  // copied as one block over the slot, the stored value with them; the tag
  // is then set, and the value only when a bus bypasses it.
  void drive_retire_slot(rob_retire_slot& s, uint8_t k, const cdb_packet& cdb_1,
                         const cdb_packet& cdb_2) const {
    std::memcpy(static_cast<void*>(&s), &r_, sizeof s);
    s.retire_tag = k;
    if (const cdb_packet* bus = completing_bus(k, cdb_1, cdb_2)) s.retire_value = bus->value;
  }

  // Priorities: clear, then allocation, then completion lane 1, then lane 2.
  // None of them looks at the current state.
  void rising_edge(const reorder_buffer_entry_inputs& in) {
    if (in.clear) {
      rising_edge_cleared();
    } else if (in.alloc) {
      rising_edge_allocated(in.register_in);
    } else if (tag_match(in, in.cdb_1)) {
      rising_edge_completed(in.cdb_1);
    } else if (tag_match(in, in.cdb_2)) {
      rising_edge_completed(in.cdb_2);
    }
  }

  // The edge as each of its branches leaves the entry, for a caller that has
  // already decided which one applies. Each sets every register it touches
  // from its inputs alone.
  // clear = 1:
  void rising_edge_cleared() { r_ = registers{}; }
  // clear = 0, alloc = 1:
  void rising_edge_allocated(uint8_t register_in) {
    r_ = registers{};
    r_.state_out = rob_entry_state::WAITING;
    r_.register_out = static_cast<uint8_t>(register_in & 0x1f);
  }
  // The same two, writing only the registers a read can see in the state
  // they leave: the payload, read only while COMPLETE, keeps its bits.
  void rising_edge_freed() {
    r_.state_out = rob_entry_state::FREE;
    r_.register_out = 31;
    r_.value = 0;
  }
  void rising_edge_taken(uint8_t register_in) {
    r_.state_out = rob_entry_state::WAITING;
    r_.register_out = static_cast<uint8_t>(register_in & 0x1f);
    r_.value = 0;
  }
  // clear = 0, alloc = 0, `cdb` the winning bus naming the entry. Takes the
  // result and the payload; the register stays.
  void rising_edge_completed(const cdb_packet& cdb) {
    r_.state_out = rob_entry_state::COMPLETE;
    // The value and the payload, which follow each other on the bus as in
    // the entry, copied as one block; the payload then cut to its
    // registers' widths (a 2-bit branch result, a pattern index of
    // C.pht_index_bits).
    std::memcpy(static_cast<void*>(&r_.value), &cdb.value, sizeof r_.value + sizeof r_.payload_out);
    r_.payload_out.branch_result &= 0x3;
    r_.payload_out.pht_index &= static_cast<uint8_t>(mask(C.pht_index_bits));
  }

 private:
  // A completion bus names this entry: all 8 tag bits compared, so an idle
  // bus (NO_TAG) matches no entry; never while the entry is being allocated.
  static bool tag_match(const reorder_buffer_entry_inputs& in, const cdb_packet& cdb) {
    return cdb.tag == in.entry_index && !in.alloc;
  }

  registers r_{};

  // The block copies above rely on these layouts.
  static_assert(sizeof(registers) == sizeof(rob_retire_slot));
  static_assert(offsetof(registers, register_out) == offsetof(rob_retire_slot, retire_reg));
  static_assert(offsetof(registers, value) == offsetof(rob_retire_slot, retire_value));
  static_assert(offsetof(registers, payload_out) == offsetof(rob_retire_slot, payload));
  static_assert(offsetof(cdb_packet, payload) - offsetof(cdb_packet, value) ==
                offsetof(registers, payload_out) - offsetof(registers, value));
  static_assert(std::is_trivially_copyable_v<registers> && std::is_trivially_copyable_v<rob_retire_slot>);
};

// ------------------------------------------------------------------ buffer
// The tags handed to the two dispatch slots.
struct rob_dispatch_tags {
  rob_tag dispatch_tag_1 = NO_TAG;  // NO_TAG when no slot dispatches
  rob_tag dispatch_tag_2 = NO_TAG;  // equals dispatch_tag_1 unless both dispatch
  bool operator==(const rob_dispatch_tags&) const = default;
};

// The two retire slots: slot_1 the head entry, slot_2 the entry after it.
struct rob_retire_slots {
  rob_retire_slot slot_1{};
  rob_retire_slot slot_2{};
  bool operator==(const rob_retire_slots&) const = default;
};

// The four operand read ports: slot 1 A and B, slot 2 A and B.
struct rob_read_values {
  uint64_t rob_inst1_taga_value = 0;
  uint64_t rob_inst1_tagb_value = 0;
  uint64_t rob_inst2_taga_value = 0;
  uint64_t rob_inst2_tagb_value = 0;
  bool operator==(const rob_read_values&) const = default;
};

// The buffer's inputs, one struct per side. They settle in steps, and each
// combinational output takes only the sides it reads:
//   completion: cdb_1, cdb_2                        -> retire_slots()
//   dispatch: valids, dispatch_stall                -> dispatch_tags()
//     ... and the slots' source tags, with completion -> read_values()
//   both, and reset                                 -> the edge
// The completion side is read in place: the two completion buses as the
// complete stage drives them.
struct reorder_buffer_completion_inputs {
  const cdb_packet& cdb_1;
  const cdb_packet& cdb_2;
};
struct reorder_buffer_dispatch_inputs {
  bool dispatch_stall = false;       // frontend_stall
  rob_dispatch_packet dispatch_1{};  // valid (0 under reset or flush), dest_reg, source tags
  rob_dispatch_packet dispatch_2{};
  bool operator==(const reorder_buffer_dispatch_inputs&) const = default;
};
struct reorder_buffer_inputs {
  bool reset = false;  // reset OR flush OR halted (reset_flush_or_halted)
  reorder_buffer_dispatch_inputs dispatch{};
  bool operator==(const reorder_buffer_inputs&) const = default;
};

template <core_config C>
class reorder_buffer {
 public:
  static constexpr unsigned N = C.rob_entries;
  static_assert(N >= 4 && N <= 64 && (N & (N - 1)) == 0, "the tag's 6-bit index names at most 64 entries");
  using entry_type = reorder_buffer_entry<C>;

  // ---- dispatch side
  // No room for two more at the tail. Registers only: never depends on this
  // cycle's dispatch inputs, so it can feed the dispatch stall without a loop.
  bool rob_full() const {
    return !(CREATEROBES[plus_1(tail_)].state_out() == rob_entry_state::FREE &&
             CREATEROBES[plus_2(tail_)].state_out() == rob_entry_state::FREE);
  }

  // Tags of the entries the two slots take. A lone slot 2 takes the first
  // entry after the tail, and dispatch_tag_1 shows the same tag.
  rob_dispatch_tags dispatch_tags(const reorder_buffer_dispatch_inputs& in) const {
    const dispatch_nets d = dispatch_side(in);
    const rob_tag tag_1 = d.dispatch_any ? d.tail_plus_1 : NO_TAG;
    return {tag_1, d.dispatch_both ? d.tail_plus_2 : tag_1};
  }

  // ---- head side
  // The two retire slots of this cycle, from the head entries' registers and
  // the completion buses (the value is each entry's value_bypass). A retiring
  // entry is COMPLETE, and dispatch takes only entries after the tail while
  // rob_full is 0, that is only FREE ones, so a retiring entry is never the
  // one being allocated: its bypass is taken with alloc 0.
  rob_retire_slots retire_slots(const reorder_buffer_completion_inputs& in) const {
    const retire_nets r = retire_side();
    return {r.retire_valid_1 ? retire_slot(head_, in) : rob_retire_slot{},
            r.retire_valid_2 ? retire_slot(r.head_plus_1, in) : rob_retire_slot{}};
  }

  // The same slots settled into `slots`, which hold what this function (or
  // reset) left in them: an idle slot is rob_retire_slot{} whole, so a slot
  // that stays idle keeps its bits, and a retiring one takes its fields.
  // The second entry is looked at only when the head retires.
  void settle_retire_slots(rob_retire_slots& slots, const reorder_buffer_completion_inputs& in) const {
    const entry_type& h = CREATEROBES[head_];
    if (h.state_out() != rob_entry_state::COMPLETE) {
      idle_retire_slot(slots.slot_1);
      idle_retire_slot(slots.slot_2);
      return;
    }
    take_retire_slot(slots.slot_1, head_, in);
    const uint8_t k = plus_1(head_);
    if (second_retires(h, CREATEROBES[k])) {
      take_retire_slot(slots.slot_2, k, in);
    } else {
      idle_retire_slot(slots.slot_2);
    }
  }

  // ---- operand read ports
  // Each port selects the entry named by bits 5:0 of a source tag (tag_ready
  // and bit 7 take no part) and shows its value_bypass. An index at or above
  // N (only NO_TAG can give one, in the smaller builds) reads 0. The entries
  // being allocated, which take no completion, are the ones the dispatch
  // tags of this cycle name (`tags` as dispatch_tags() gives them for `in`).
  //
  // A bus bypasses to a port only when it names the port's entry, so the
  // allocation check of the bypass is made once per bus, on the tag the bus
  // carries: a bus naming an entry being allocated bypasses to no port.
  rob_read_values read_values(const reorder_buffer_dispatch_inputs& in, const rob_dispatch_tags& tags,
                              const reorder_buffer_completion_inputs& cdb) const {
    const bypass_tags b{bypass_tag(tags, cdb.cdb_1.tag), bypass_tag(tags, cdb.cdb_2.tag)};
    return {read_port(b, in.dispatch_1.taga, cdb), read_port(b, in.dispatch_1.tagb, cdb),
            read_port(b, in.dispatch_2.taga, cdb), read_port(b, in.dispatch_2.tagb, cdb)};
  }

  // One read port alone, for a source tag `tag` of this cycle's slots: the
  // value read_values() shows on the port that tag selects.
  uint64_t read_value(rob_tag tag, const rob_dispatch_tags& tags,
                      const reorder_buffer_completion_inputs& cdb) const {
    return read_port({bypass_tag(tags, cdb.cdb_1.tag), bypass_tag(tags, cdb.cdb_2.tag)}, tag, cdb);
  }

  // ---- clocked logic
  // Every entry clocked with its own clear, alloc and register_in, as the
  // hardware has them.
  void rising_edge(const reorder_buffer_inputs& in, const reorder_buffer_completion_inputs& completion) {
    const dispatch_nets d = dispatch_side(in.dispatch);
    const retire_nets r = retire_side();
    // A retiring HALT empties the buffer at the edge that ends its cycle, as a
    // retiring mispredicted branch does through `reset`. The top level's
    // `halted` only reaches `reset` one edge later; without this, up to two
    // completed instructions behind the HALT would retire in the next cycle.
    const bool empty_all = in.reset || r.halt_retires;
    for (unsigned k = 0; k < N; ++k) {
      const auto i = static_cast<uint8_t>(k);
      CREATEROBES[i].rising_edge(entry_inputs(i, empty_all || retire_select(r, i),
                                              !empty_all && alloc_of(d, i), register_in(d, in.dispatch, i),
                                              completion));
    }
    head_ = empty_all ? uint8_t{0} : r.next_head;
    tail_ = empty_all ? static_cast<uint8_t>(N - 1) : d.next_tail;
  }

  // The same edge, clocking only the entries that can change, and taking the
  // nets this cycle has settled instead of forming them again: `retire` and
  // `tags` as retire_slots() and dispatch_tags() give them for the registers,
  // `in` and `completion` of the moment. An entry with clear and alloc at 0 that no
  // completion bus names keeps every register, so it is left alone; that
  // leaves the (at most two) retiring entries, the (at most two) allocated
  // ones and the ones the two buses name.
  void rising_edge_changing(const reorder_buffer_inputs& in,
                            const reorder_buffer_completion_inputs& completion,
                            const rob_retire_slots& retire, const rob_dispatch_tags& tags) {
    // A slot retires when it carries a tag, the head's entry on slot 1 and
    // the next one on slot 2 (which retires only with slot 1). An idle slot
    // is the empty slot whole, so a HALT is on slot 1 only when it retires.
    const rob_tag retire_tag_1 = retire.slot_1.retire_tag;
    const rob_tag retire_tag_2 = retire.slot_2.retire_tag;
    if (in.reset || retire.slot_1.payload.branch_result == BR_HALT) {
      for (entry_type& e : CREATEROBES) e.rising_edge_freed();
      head_ = 0;
      tail_ = static_cast<uint8_t>(N - 1);
      return;
    }
    // The branches of the entries' edges, weakest first, so that where one
    // entry receives more than one the stronger overwrites the weaker:
    // completion lane 2, lane 1, allocation, clear. A bus names an entry by
    // all eight tag bits, so a tag at or above N (NO_TAG among them) names
    // none.
    const cdb_packet& cdb_1 = completion.cdb_1;
    const cdb_packet& cdb_2 = completion.cdb_2;
    if (cdb_2.tag < N) CREATEROBES[cdb_2.tag].rising_edge_completed(cdb_2);
    if (cdb_1.tag < N) CREATEROBES[cdb_1.tag].rising_edge_completed(cdb_1);
    // A slot dispatches when the tags name an entry: both when they differ
    // (slot 1 the first entry after the tail), else the lone slot that is
    // valid (the stall is 0 whenever a slot dispatches), whose entry the
    // new tail names.
    const reorder_buffer_dispatch_inputs& di = in.dispatch;
    const rob_tag dispatch_tag_1 = tags.dispatch_tag_1;
    const rob_tag dispatch_tag_2 = tags.dispatch_tag_2;
    if (dispatch_tag_1 != NO_TAG) {
      if (dispatch_tag_2 != dispatch_tag_1) {
        CREATEROBES[dispatch_tag_1].rising_edge_taken(di.dispatch_1.dest_reg);
        CREATEROBES[dispatch_tag_2].rising_edge_taken(di.dispatch_2.dest_reg);
      } else {
        CREATEROBES[dispatch_tag_1].rising_edge_taken(di.dispatch_1.valid ? di.dispatch_1.dest_reg
                                                                          : di.dispatch_2.dest_reg);
      }
      tail_ = dispatch_tag_2;
    }
    // The head moves past the last entry that retires.
    if (retire_tag_1 != NO_TAG) {
      CREATEROBES[retire_tag_1].rising_edge_freed();
      rob_tag last = retire_tag_1;
      if (retire_tag_2 != NO_TAG) {
        CREATEROBES[retire_tag_2].rising_edge_freed();
        last = retire_tag_2;
      }
      head_ = plus_1(last);
    }
  }

  // ---- observation and hand-built states (tests, debugging)
  uint8_t head() const { return head_; }
  uint8_t tail() const { return tail_; }
  const entry_type& entry(unsigned i) const { return CREATEROBES[i]; }
  void set_pointers(uint8_t head, uint8_t tail) {
    head_ = wrap(head);
    tail_ = wrap(tail);
  }
  void set_entry(unsigned i, const typename entry_type::registers& r) { CREATEROBES[i].set_state(r); }

 private:
  struct dispatch_nets {
    bool dispatch_en_1, dispatch_en_2, dispatch_any, dispatch_one, dispatch_both;
    uint8_t tail_plus_1, tail_plus_2, next_tail;
  };
  struct retire_nets {
    uint8_t head_plus_1, head_plus_2;
    bool retire_valid_1, retire_valid_2;
    bool halt_retires;  // slot 1 retires a HALT
    uint8_t next_head;
  };

  // Pointers wrap at N, a power of two.
  static uint8_t wrap(unsigned p) { return static_cast<uint8_t>(p & (N - 1)); }
  static uint8_t plus_1(uint8_t p) { return wrap(p + 1u); }
  static uint8_t plus_2(uint8_t p) { return wrap(p + 2u); }

  dispatch_nets dispatch_side(const reorder_buffer_dispatch_inputs& in) const {
    dispatch_nets d;
    d.dispatch_en_1 = in.dispatch_1.valid && !in.dispatch_stall;
    d.dispatch_en_2 = in.dispatch_2.valid && !in.dispatch_stall;
    d.dispatch_any = d.dispatch_en_1 || d.dispatch_en_2;
    d.dispatch_one = d.dispatch_en_1 != d.dispatch_en_2;
    d.dispatch_both = d.dispatch_en_1 && d.dispatch_en_2;
    d.tail_plus_1 = plus_1(tail_);
    d.tail_plus_2 = plus_2(tail_);
    d.next_tail = d.dispatch_any ? (d.dispatch_both ? d.tail_plus_2 : d.tail_plus_1) : tail_;
    return d;
  }

  static bool alloc_of(const dispatch_nets& d, uint8_t i) {
    return (d.dispatch_any && d.tail_plus_1 == i) || (d.dispatch_both && d.tail_plus_2 == i);
  }
  bool retire_select(const retire_nets& r, uint8_t i) const {
    return (r.retire_valid_1 && head_ == i) || (r.retire_valid_2 && r.head_plus_1 == i);
  }
  // The register entry i takes when it is allocated: the entry after the
  // tail takes slot 1's, or a lone slot 2's; the one after that slot 2's.
  static uint8_t register_in(const dispatch_nets& d, const reorder_buffer_dispatch_inputs& in, uint8_t i) {
    if (i == d.tail_plus_1 && d.dispatch_en_1) return in.dispatch_1.dest_reg;
    return in.dispatch_2.dest_reg;
  }
  static reorder_buffer_entry_inputs entry_inputs(uint8_t i, bool clear, bool alloc, uint8_t register_in,
                                                  const reorder_buffer_completion_inputs& in) {
    return {.clear = clear,
            .alloc = alloc,
            .entry_index = i,
            .register_in = register_in,
            .cdb_1 = in.cdb_1,
            .cdb_2 = in.cdb_2};
  }

  retire_nets retire_side() const {
    retire_nets r;
    r.head_plus_1 = plus_1(head_);
    r.head_plus_2 = plus_2(head_);
    const entry_type& h = CREATEROBES[head_];
    const entry_type& h1 = CREATEROBES[r.head_plus_1];
    r.retire_valid_1 = h.state_out() == rob_entry_state::COMPLETE;
    r.retire_valid_2 = r.retire_valid_1 && second_retires(h, h1);
    r.halt_retires = r.retire_valid_1 && h.payload_out().branch_result == BR_HALT;
    r.next_head = r.retire_valid_1 ? (r.retire_valid_2 ? r.head_plus_2 : r.head_plus_1) : head_;
    return r;
  }

  // With the head h retiring, the entry after it, h1, retires beside it: only
  // behind a non-branch head, and never a HALT or a mispredicted branch,
  // which always retire alone, from slot 1.
  static bool second_retires(const entry_type& h, const entry_type& h1) {
    return h1.state_out() == rob_entry_state::COMPLETE && h.payload_out().branch_result == BR_NONE &&
           h1.payload_out().branch_result != BR_HALT && !h1.payload_out().mispredict;
  }

  rob_retire_slot retire_slot(uint8_t k, const reorder_buffer_completion_inputs& in) const {
    const entry_type& e = CREATEROBES[k];
    return {.retire_reg = e.register_out(),
            .retire_tag = k,
            .retire_value = e.value_bypass(k, false, in.cdb_1, in.cdb_2),
            .payload = e.payload_out()};
  }

  void take_retire_slot(rob_retire_slot& s, uint8_t k, const reorder_buffer_completion_inputs& in) const {
    CREATEROBES[k].drive_retire_slot(s, k, in.cdb_1, in.cdb_2);
  }
  static void idle_retire_slot(rob_retire_slot& s) {
    if (s.retire_tag != NO_TAG) s = rob_retire_slot{};
  }

  // The tags by which the two buses bypass to the read ports: a bus's own
  // tag, or NO_TAG (which no port index, 6 bits, equals) when the entry it
  // names is being allocated.
  struct bypass_tags {
    rob_tag cdb_1, cdb_2;
  };
  static rob_tag bypass_tag(const rob_dispatch_tags& tags, rob_tag t) {
    return t == tags.dispatch_tag_1 || t == tags.dispatch_tag_2 ? NO_TAG : t;
  }

  // value_bypass of entry i with its alloc folded into the bypass tags.
  uint64_t read_port(const bypass_tags& b, rob_tag tag, const reorder_buffer_completion_inputs& in) const {
    const uint8_t i = static_cast<uint8_t>(bits(tag, 5, 0));
    if (i >= N) return 0;
    if (b.cdb_1 == i) return in.cdb_1.value;
    if (b.cdb_2 == i) return in.cdb_2.value;
    return CREATEROBES[i].value();
  }

  std::array<entry_type, N> CREATEROBES{};
  uint8_t head_ = 0;
  uint8_t tail_ = static_cast<uint8_t>(N - 1);
};

}  // namespace coresim::ooo
