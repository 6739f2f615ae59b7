// Rename map of the out-of-order core: for each of the 32 architectural
// registers, the rob_tag of the in-flight instruction that produces its next
// value, or NO_TAG when the register file holds the current value.
//
// Every cycle the map serves the pair held in the top level's mt_ registers
// (instruction 1 the older): four source tags, and the renames of the two
// destinations with the tags the reorder buffer offers. An entry's ready bit
// (bit 6) is set at the edge that ends the cycle in which its tag is on a
// completion bus, and the entry returns to NO_TAG at the edge that ends the
// cycle in which its producer retires.
//
// A slot renames only when it dispatches (`dispatch_valid_n`): the reorder
// buffer offers its tag on both new-tag inputs when a single slot dispatches,
// so an undispatched slot that names a destination (an unsupported word
// keeps the register its field names) must not take it.
//
// The read ports come in three forms, chosen by the build (map_form):
//   current    instruction 1 reads the stored entry, NO_TAG when its producer
//              retires in this cycle; instruction 2 the same, with the pair
//              forwarding of dispatch_tag_1.
//   earlier_a  instruction 1 reads the stored entry as it is; instruction 2,
//              apart from the pair forwarding and its own destination (the
//              stored entry), reads the entry's next value, which already
//              carries this cycle's completions and retirements.
//   earlier_b  instruction 1 reads the stored entry as it is; instruction 2
//              the same, with the pair forwarding.
// The next values, the clocked update and reset are the same in all forms.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/sys_defs.h"

namespace coresim::ooo {

// The net the map takes by value.
struct map_table_inputs {
  bool reset = false;  // reset OR flush OR halted

  bool operator==(const map_table_inputs&) const = default;
};

// What the map reads in place, where the top level holds it:
//   mt_inst1, mt_inst2  the pair between decode and dispatch. The mt_
//                       registers are the index fields of its ff_ registers
//                       (rega_idx, regb_idx, dest_reg_idx); no other field
//                       takes part.
//   retire_1, retire_2  the retire slots: the tags retiring this cycle
//                       (retire_tag, NO_TAG when idle).
//   cdb_1, cdb_2        the completion buses: the tags on them (tag).
//   dispatch_tag_1, dispatch_tag_2, dispatch_valid_1, dispatch_valid_2
//                       the reorder buffer's new tags, and whether each slot
//                       dispatches this cycle (the slot's dispatch valid:
//                       ff_valid_inst AND NOT frontend_stall, 0 during reset
//                       or flush). A slot renames only when both say so.
struct map_table_reads {
  const decoded_inst& mt_inst1;
  const decoded_inst& mt_inst2;
  const rob_retire_slot& retire_1;
  const rob_retire_slot& retire_2;
  const cdb_packet& cdb_1;
  const cdb_packet& cdb_2;
  const rob_tag& dispatch_tag_1;
  const rob_tag& dispatch_tag_2;
  const bool& dispatch_valid_1;
  const bool& dispatch_valid_2;
};

struct map_table_outputs {
  rob_tag mt_inst1_taga = NO_TAG;
  rob_tag mt_inst1_tagb = NO_TAG;
  rob_tag mt_inst2_taga = NO_TAG;
  rob_tag mt_inst2_tagb = NO_TAG;

  bool operator==(const map_table_outputs&) const = default;
};

// The ports whose source tag is ready (bits 7:6 = 01, the tags 0x40 to
// 0x7F: the producer has completed and its value waits in the reorder
// buffer), found for the four at once: the tags side by side as the outputs
// lay them out, one byte a port, and in the result bit 7 of a port's byte
// set when its tag is ready (ready_port_1a ... ready_port_2b).
inline uint32_t ready_ports(const map_table_outputs& out) {
  const auto tags = std::bit_cast<uint32_t>(out);
  return (tags << 1) & ~tags & 0x80808080u;
}
constexpr uint32_t ready_port_1a = 0x80u << 8 * offsetof(map_table_outputs, mt_inst1_taga);
constexpr uint32_t ready_port_1b = 0x80u << 8 * offsetof(map_table_outputs, mt_inst1_tagb);
constexpr uint32_t ready_port_2a = 0x80u << 8 * offsetof(map_table_outputs, mt_inst2_taga);
constexpr uint32_t ready_port_2b = 0x80u << 8 * offsetof(map_table_outputs, mt_inst2_tagb);
static_assert(sizeof(map_table_outputs) == 4 && std::endian::native == std::endian::little);

template <core_config C = reference_config>
class map_table {
 public:
  static constexpr map_form form = C.map_table_form;

  // The four source-tag read ports. Reset shows NO_TAG on every port; the
  // register instruction 1 renames (32 when it renames none) is found once
  // for both of instruction 2's ports, and the registers whose producer
  // retires once for all four (through the tag index, a bit per register).
  map_table_outputs outputs(const map_table_inputs& inputs, const map_table_reads& reads) const {
    if (inputs.reset) return {};
    const cycle in = cycle_of(reads);
    const unsigned renamed_1 = inst1_dest_valid(in) && inst1_tag_valid(in) ? in.mt_inst1_dest & 31u : 32u;
    const uint32_t retiring = form == map_form::current ? retiring_registers(in) : 0;
    // No register shows NO_TAG for a retiring producer: the ports read the
    // stored entries (instruction 2 with the pair forwarding) without the
    // test of each (the earlier_a form reads next values instead). The
    // register instruction 1 renames is taken as the same type as the index
    // it is compared with, which is then masked once for both uses.
    if (form != map_form::earlier_a && retiring == 0) {
      const std::size_t renamed_1_index = renamed_1;
      auto stored_2 = [&](uint8_t idx) {
        const std::size_t i = idx & 31u;
        return i == renamed_1_index ? in.dispatch_tag_1 : tag_table[i];
      };
      return {tag_table[in.mt_inst1_rega & 31u], tag_table[in.mt_inst1_regb & 31u],
              stored_2(in.mt_inst2_rega), stored_2(in.mt_inst2_regb)};
    }
    return {read_inst1(retiring, in.mt_inst1_rega), read_inst1(retiring, in.mt_inst1_regb),
            read_inst2(in, retiring, renamed_1, in.mt_inst2_rega),
            read_inst2(in, retiring, renamed_1, in.mt_inst2_regb)};
  }

  void rising_edge(const map_table_inputs& inputs, const map_table_reads& reads) {
    if (inputs.reset) {
      tag_table.fill(NO_TAG);
      index_entries();
      return;
    }
    const cycle in = cycle_of(reads);
    // Each entry's next value depends on that entry and the inputs only, so
    // the table is updated in place, every entry by the same branch-free rule
    // (a few vector operations for the whole table). Register 31 never holds
    // a tag: its entry is not clocked.
    const rob_tag entry_31 = tag_table[31];
    for (rob_tag& t : tag_table)
      t = completed_or_retired(t, in.cdb_tag_1, in.cdb_tag_2, in.retire_tag_1, in.retire_tag_2);
    tag_table[31] = entry_31;
    // Renames win over completion and retirement; slot 2 wins over slot 1.
    const unsigned dest_1 = in.mt_inst1_dest & 31u;
    const unsigned dest_2 = in.mt_inst2_dest & 31u;
    if (inst1_tag_valid(in) && dest_1 != 31) tag_table[dest_1] = in.dispatch_tag_1;
    if (inst2_tag_valid(in) && dest_2 != 31) tag_table[dest_2] = in.dispatch_tag_2;
    index_entries();
  }

  // The same edge, visiting only the entries that this cycle's tags touch:
  // the tag index names the registers that hold a retiring index (with or
  // without its ready bit) and those that hold a completing tag, and a
  // rename moves one register from its old tag to its new one. Entries
  // holding a value with bit 7 set other than NO_TAG (no reorder-buffer tag
  // has one) take the per-entry rule.
  void rising_edge_by_tag(const map_table_inputs& inputs, const map_table_reads& reads) {
    if (inputs.reset) {
      tag_table.fill(NO_TAG);
      holders_.fill(0);
      odd_ = 0;
      return;
    }
    const cycle in = cycle_of(reads);
    // Retirement first: a retiring entry returns to NO_TAG even when its tag
    // is also on a completion bus.
    retire(in.retire_tag_1);
    retire(in.retire_tag_2);
    complete(in.cdb_tag_1);
    complete(in.cdb_tag_2);
    for (uint32_t w = odd_; w != 0; w &= w - 1) {
      const auto r = static_cast<unsigned>(std::countr_zero(w));
      tag_table[r] =
          completed_or_retired(tag_table[r], in.cdb_tag_1, in.cdb_tag_2, in.retire_tag_1, in.retire_tag_2);
    }
    const uint32_t odd = odd_;
    odd_ = 0;
    for (uint32_t w = odd; w != 0; w &= w - 1) enter(static_cast<unsigned>(std::countr_zero(w)));
    // Renames win over completion and retirement; slot 2 wins over slot 1.
    const unsigned dest_1 = in.mt_inst1_dest & 31u;
    const unsigned dest_2 = in.mt_inst2_dest & 31u;
    if (inst1_tag_valid(in) && dest_1 != 31) rename(dest_1, in.dispatch_tag_1);
    if (inst2_tag_valid(in) && dest_2 != 31) rename(dest_2, in.dispatch_tag_2);
  }

  // The stored entry of register r, for tests.
  rob_tag entry(unsigned r) const { return tag_table[r & 31u]; }

 private:
  static constexpr rob_tag INDEX_BITS = 0x3F;

  // One cycle's inputs out of reset, each read once from where it is held.
  struct cycle {
    uint8_t mt_inst1_rega, mt_inst1_regb, mt_inst1_dest;
    uint8_t mt_inst2_rega, mt_inst2_regb, mt_inst2_dest;
    rob_tag dispatch_tag_1, dispatch_tag_2;
    bool dispatch_valid_1, dispatch_valid_2;
    rob_tag retire_tag_1, retire_tag_2;
    rob_tag cdb_tag_1, cdb_tag_2;
  };
  static cycle cycle_of(const map_table_reads& r) {
    return {.mt_inst1_rega = r.mt_inst1.rega_idx,
            .mt_inst1_regb = r.mt_inst1.regb_idx,
            .mt_inst1_dest = r.mt_inst1.dest_reg_idx,
            .mt_inst2_rega = r.mt_inst2.rega_idx,
            .mt_inst2_regb = r.mt_inst2.regb_idx,
            .mt_inst2_dest = r.mt_inst2.dest_reg_idx,
            .dispatch_tag_1 = r.dispatch_tag_1,
            .dispatch_tag_2 = r.dispatch_tag_2,
            .dispatch_valid_1 = r.dispatch_valid_1,
            .dispatch_valid_2 = r.dispatch_valid_2,
            .retire_tag_1 = r.retire_1.retire_tag,
            .retire_tag_2 = r.retire_2.retire_tag,
            .cdb_tag_1 = r.cdb_1.tag,
            .cdb_tag_2 = r.cdb_2.tag};
  }

  static bool inst1_dest_valid(const cycle& in) { return (in.mt_inst1_dest & 31u) != 31; }
  static bool inst2_dest_valid(const cycle& in) { return (in.mt_inst2_dest & 31u) != 31; }
  static bool inst1_tag_valid(const cycle& in) { return in.dispatch_valid_1 && in.dispatch_tag_1 != NO_TAG; }
  static bool inst2_tag_valid(const cycle& in) { return in.dispatch_valid_2 && in.dispatch_tag_2 != NO_TAG; }

  // The value an entry holding t takes at the edge when it is not renamed:
  // NO_TAG stays; a tag whose producer retires (index bits compared, so a
  // ready tag too; an idle retire tag never matches) returns to NO_TAG; any
  // other keeps its index and has its ready bit set once it is ready or its
  // tag is on a completion bus (only a tag other than NO_TAG can match one).
  static rob_tag completed_or_retired(rob_tag t, rob_tag cdb_tag_1, rob_tag cdb_tag_2, rob_tag retire_tag_1,
                                      rob_tag retire_tag_2) {
    const auto index = static_cast<rob_tag>(t & INDEX_BITS);
    const bool ready = (t & TAG_READY_BIT) != 0 || t == cdb_tag_1 || t == cdb_tag_2;
    const bool free = t == NO_TAG || index == retire_tag_1 || index == retire_tag_2;
    return free ? NO_TAG : static_cast<rob_tag>(index | (ready ? TAG_READY_BIT : 0));
  }

  // Entry r names an instruction that retires this cycle (index bits only,
  // so a ready entry is cleared too; an idle retire tag never matches).
  bool retire_clear(const cycle& in, unsigned r) const {
    if (r == 31) return false;
    const rob_tag index = tag_table[r] & INDEX_BITS;
    return index == in.retire_tag_1 || index == in.retire_tag_2;
  }

  // The value entry r takes at the coming edge when reset is low.
  rob_tag next_entry(const cycle& in, unsigned r) const {
    if (r == 31) return NO_TAG;
    rob_tag next =
        completed_or_retired(tag_table[r], in.cdb_tag_1, in.cdb_tag_2, in.retire_tag_1, in.retire_tag_2);
    if (inst1_tag_valid(in) && (in.mt_inst1_dest & 31u) == r) next = in.dispatch_tag_1;
    if (inst2_tag_valid(in) && (in.mt_inst2_dest & 31u) == r) next = in.dispatch_tag_2;
    return next;
  }

  // The registers r for which retire_clear(in, r) holds, from the tag index:
  // those holding a retiring index with or without its ready bit, and those
  // outside the index (bit 7 set) whose entry names one. A register holding
  // NO_TAG is left out even when a retire tag names index 63: its port shows
  // NO_TAG either way.
  uint32_t retiring_registers(const cycle& in) const {
    uint32_t m = 0;
    if (in.retire_tag_1 <= INDEX_BITS) m |= holders_[in.retire_tag_1];
    if (in.retire_tag_2 <= INDEX_BITS) m |= holders_[in.retire_tag_2];
    for (uint32_t w = odd_; w != 0; w &= w - 1) {
      const auto r = static_cast<unsigned>(std::countr_zero(w));
      if (retire_clear(in, r)) m |= uint32_t{1} << r;
    }
    return m;
  }

  // The read ports with reset low; `retiring` as retiring_registers() gives it.
  rob_tag read_inst1(uint32_t retiring, uint8_t idx) const {
    const unsigned i = idx & 31u;
    if (form == map_form::current && ((retiring >> i) & 1u) != 0) return NO_TAG;
    return tag_table[i];
  }

  rob_tag read_inst2(const cycle& in, uint32_t retiring, unsigned renamed_1, uint8_t idx) const {
    const unsigned i = idx & 31u;
    // Pair forwarding: instruction 1 renames this register in this cycle.
    if (i == renamed_1) return in.dispatch_tag_1;
    switch (form) {
      case map_form::current: return ((retiring >> i) & 1u) != 0 ? NO_TAG : tag_table[i];
      case map_form::earlier_a:
        if (i == (in.mt_inst2_dest & 31u) && inst2_dest_valid(in)) return tag_table[i];
        return next_entry(in, i);
      case map_form::earlier_b: return tag_table[i];
    }
    return tag_table[i];
  }

  // The tag index: which registers hold a tag below 0x80, by the tag's
  // index (bits 5:0), ready or not. Register 31 is never in it.
  static constexpr uint32_t REGISTERS_0_30 = 0x7FFF'FFFF;
  static constexpr unsigned INDEXED_BELOW = 0x80;  // entries below it (bit 7 clear) are in holders_

  // An index (bits 7:6 clear) retires: every register holding it, ready or
  // not, returns to NO_TAG. No entry's index equals any other value.
  void retire(rob_tag t) {
    if (t > INDEX_BITS) return;
    const uint32_t m = holders_[t];
    for (uint32_t w = m; w != 0; w &= w - 1) tag_table[static_cast<unsigned>(std::countr_zero(w))] = NO_TAG;
    holders_[t] = 0;
  }

  // A tag on a completion bus sets the ready bit of the registers holding it.
  // Setting it on every register in the index under its index does the same,
  // since those holding the ready tag have the bit already. A tag with bit 6
  // or 7 set matches only entries that are ready already or that take the
  // per-entry rule. The registers stay under the same index.
  void complete(rob_tag t) {
    if (t > INDEX_BITS) return;
    for (uint32_t w = holders_[t]; w != 0; w &= w - 1)
      tag_table[static_cast<unsigned>(std::countr_zero(w))] |= TAG_READY_BIT;
  }

  // Register r leaves the part of the index its old value puts it in (a
  // register is in holders_ exactly when its entry is below 0x80, in odd_
  // when it is another value than NO_TAG) and enters under t.
  void rename(unsigned r, rob_tag t) {
    const uint32_t b = uint32_t{1} << r;
    const rob_tag old = tag_table[r];
    if (old < INDEXED_BELOW) {
      holders_[old & INDEX_BITS] &= ~b;
    } else if (old != NO_TAG) {
      odd_ &= ~b;
    }
    tag_table[r] = t;
    enter(r);
  }

  // Enters register r, in no part of the index, under its entry's value.
  void enter(unsigned r) {
    const rob_tag t = tag_table[r];
    const uint32_t b = uint32_t{1} << r;
    if (t == NO_TAG) return;
    if (t < INDEXED_BELOW) {
      holders_[t & INDEX_BITS] |= b;
    } else {
      odd_ |= b;
    }
  }

  // The index rebuilt from every entry.
  void index_entries() {
    holders_.fill(0);
    odd_ = 0;
    for (unsigned r = 0; r < 31; ++r) enter(r);
  }

  std::array<rob_tag, 32> tag_table{};                // before the first reset every entry holds 0
  std::array<uint32_t, 64> holders_{REGISTERS_0_30};  // registers in the index, by their entry's index bits
  uint32_t odd_ = 0;  // registers holding another value than NO_TAG or one below 0x80
};

}  // namespace coresim::ooo
