// Reservation station: entry wake-up and ages, free-entry search, load and
// clear control, dispatch routing with the operand rule, oldest-ready
// selection, issue multiplexers and issue stalls.
#include "core/reservation_station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <random>
#include <vector>

using namespace coresim;
using namespace coresim::ooo;

namespace {

// The ready form differs from the plain index by one OR-ed bit, so READY_TAG(5) and 5 compare as
// different tags. The tests use the first for a producer that has completed and the second for one
// still in flight.
constexpr rob_tag READY_TAG(unsigned index) { return static_cast<rob_tag>(TAG_READY_BIT | index); }

// The tag isn't checked, so a test can also build a NO_TAG packet with a nonzero value to show
// that its value goes nowhere.
cdb_packet bus(rob_tag tag, uint64_t value) {
  cdb_packet c;
  c.tag = tag;
  c.value = value;
  return c;
}
const cdb_packet idle_bus{};  // NO_TAG, value 0

// A dispatch slot whose fields all derive from `seed`, so that a wrong
// routing or a mixed-up field shows as a mismatch.
dispatch_packet inst(rob_tag dest_tag, rob_tag taga, rob_tag tagb, uint64_t seed = 0) {
  // With seed 0x22 (34) this gives dest_reg 2, opa_select 2, opb_select 8 % 3 = 2, alu_func 34 %
  // 17 = 0 and NPC 0x1000 + 136 = 0x1088.
  dispatch_packet d;
  d.valid = true;
  d.dest_tag = dest_tag;
  d.dest_reg = static_cast<uint8_t>(seed & 31);
  d.taga = taga;
  d.tagb = tagb;
  // The top digit tells the A operand from the B operand of one seed, so swapped sources can't
  // compare equal.
  d.rega_value = 0xA000'0000'0000'0000ull | seed;
  d.regb_value = 0xB000'0000'0000'0000ull | seed;
  d.inst.opa_select = static_cast<uint8_t>(seed & 3);
  d.inst.opb_select = static_cast<uint8_t>((seed >> 2) % 3);
  d.inst.alu_func = static_cast<uint8_t>(seed % 17);
  d.inst.rd_mem = seed & 1;
  d.inst.wr_mem = seed & 2;
  d.inst.cond_branch = seed & 4;
  d.inst.uncond_branch = seed & 8;
  d.inst.NPC = 0x1000 + 4 * seed;
  d.inst.IR = static_cast<uint32_t>(0x4000'0000u | seed);
  d.inst.PPC = 0x2000 + 8 * seed;
  // The index is built eight bits wide whatever the configuration holds. A comparison with a
  // loaded entry must therefore mask it first, as OperandRuleAndRouting does.
  d.inst.pht_index = static_cast<uint8_t>(0xA5 ^ seed);
  return d;
}

template <core_config C>
using entry_regs = typename reservation_station_entry<C>::registers;

// A hand-built occupied entry; its fields derive from `seed`.
template <core_config C>
entry_regs<C> occupied(uint8_t status, uint8_t age, uint64_t seed, rob_tag wa = NO_TAG, rob_tag wb = NO_TAG) {
  // The status is taken as given and isn't derived from the two tags, so a caller who wants a
  // consistent waiting entry must pass tags that fit it. Some tests use the freedom to build READY
  // entries that still hold tags.
  entry_regs<C> r;
  r.status_out = status;
  r.age_out = age;
  // Only the low six bits of the seed reach the tag. Seed 0x42 gives tag 2, and a test that passes
  // the age as the seed can recognise an entry on a port by its age.
  r.dest_tag_out = static_cast<rob_tag>(seed & 63);
  r.waiting_taga = wa;
  r.waiting_tagb = wb;
  r.rega_value_out = 0x1111'0000'0000'0000ull | seed;
  r.regb_value_out = 0x2222'0000'0000'0000ull | seed;
  r.inst.opa_select = static_cast<uint8_t>(seed & 3);
  r.inst.opb_select = static_cast<uint8_t>((seed >> 1) & 3);
  r.inst.alu_func = static_cast<uint8_t>(seed & 31);
  r.inst.rd_mem = seed & 1;
  r.inst.wr_mem = seed & 2;
  r.inst.cond_branch = seed & 4;
  r.inst.uncond_branch = seed & 8;
  r.inst.NPC = 0x4000 + seed;
  r.inst.IR = static_cast<uint32_t>(0x5000'0000u | seed);
  r.inst.PPC = 0x6000 + seed;
  // Masked to the configured width, so a hand-set entry holds no index bits that this
  // configuration doesn't carry.
  r.inst.pht_index = static_cast<uint8_t>(seed & mask(C.pht_index_bits));
  return r;
}

// The station's outputs with its two issue ports, as the stage registers
// read them before the edge.
struct settled_outputs : reservation_station_outputs {
  issue_port issue_port_1{};
  issue_port issue_port_2{};
  bool operator==(const settled_outputs&) const = default;
};

// The station stepped one cycle at a time, as the core steps it. Its outputs
// are evaluated twice and must give the same values both times.
template <core_config C>
struct bench {
  using station = reservation_station<C>;
  using inputs = reservation_station_inputs;
  using outputs = settled_outputs;
  station rs;

  outputs settle() const {
    const reservation_station_outputs o = rs.outputs();
    EXPECT_EQ(o, rs.outputs());
    return {o, rs.issue_mux(o.grants.issue_grant_1), rs.issue_mux(o.grants.issue_grant_2)};
  }
  // One cycle: settle, then the rising edge. Returns the settled outputs.
  outputs cycle(const inputs& in) {
    const outputs o = settle();
    rs.rising_edge_occupied(in, o);
    return o;
  }
  // Dispatch valids as the top level forms them from this station alone.
  static inputs requests(inputs in, const reservation_station_outputs& o) {
    in.rs_request_1 = in.dispatch_1.valid && o.rs_two_free;
    in.rs_request_2 = in.dispatch_2.valid && o.rs_two_free;
    return in;
  }
  void fill(uint8_t status, uint8_t age) {
    for (unsigned k = 0; k < C.rs_entries; ++k)
      rs.set_entry_state(k, occupied<C>(status, static_cast<uint8_t>(age + k), k, 60, 61));
  }
  uint8_t status(unsigned k) const { return rs.entry(k).status_out(); }
  uint8_t age(unsigned k) const { return rs.entry(k).age_out(); }
};

template <core_config C>
struct cfg {
  // ::testing::Types takes a list of types, not values, so each configuration is wrapped in a type
  // and read back as TypeParam::value.
  static constexpr core_config value = C;
};
using configs = ::testing::Types<cfg<reference_config>, cfg<rs4_config>, cfg<final_revision_config>>;

// ------------------------------------------------------------------ entry

struct capture_case {
  const char* name;
  bool load;  // loaded in this cycle; otherwise the entry already waits with these tags
  rob_tag taga, tagb;
  uint64_t rega, regb;
  cdb_packet cdb_1, cdb_2;
  // From here on the fields are the expected state after one edge: the status, the tags still
  // awaited and the two operand values.
  uint8_t status;
  rob_tag wa, wb;
  uint64_t va, vb;
};

// Neither value appears on a bus in the table, so an operand that was kept can be told from one
// that was captured.
constexpr uint64_t VA = 0xAAAA, VB = 0xBBBB;

// A matched tag turns into NO_TAG and its operand takes the bus value; an unmatched tag stays, and
// the status follows from the tags left. For taga 4 and tagb 5 with bus 1 carrying 9 and bus 2
// carrying 4, A becomes 0x44, B keeps VB and tag 5, and the result is WAIT_B. The last row shows
// that the whole tag is compared, ready bit included.
const capture_case capture_cases[] = {
    // clang-format off
    {"load: producer of A on bus 1", true, 3, NO_TAG, VA, VB, bus(3, 0x33), idle_bus,
     rs_status::READY, NO_TAG, NO_TAG, 0x33, VB},
    {"load: producer of B on bus 2, A waits", true, 4, 5, VA, VB, idle_bus, bus(5, 0x55),
     rs_status::WAIT_A, 4, NO_TAG, VA, 0x55},
    {"load: producer of A on bus 2, B waits", true, 4, 5, VA, VB, bus(9, 0x99), bus(4, 0x44),
     rs_status::WAIT_B, NO_TAG, 5, 0x44, VB},
    {"load: no tags, idle buses keep the values", true, NO_TAG, NO_TAG, VA, VB, idle_bus, idle_bus,
     rs_status::READY, NO_TAG, NO_TAG, VA, VB},
    {"load: both wait, no match", true, 6, 7, VA, VB, bus(8, 1), bus(9, 2), rs_status::WAIT_AB, 6, 7,
     VA, VB},
    {"load: both sources on one tag", true, 12, 12, VA, VB, idle_bus, bus(12, 0xC), rs_status::READY,
     NO_TAG, NO_TAG, 0xC, 0xC},
    {"wait: both on one tag, one broadcast fills both", false, 7, 7, VA, VB, bus(7, 0x77), idle_bus,
     rs_status::READY, NO_TAG, NO_TAG, 0x77, 0x77},
    {"wait: bus carries only B's tag", false, 7, 8, VA, VB, idle_bus, bus(8, 0x88), rs_status::WAIT_A,
     7, NO_TAG, VA, 0x88},
    {"wait: both buses carry the tag, bus 1 wins", false, 9, NO_TAG, VA, VB, bus(9, 1), bus(9, 2),
     rs_status::READY, NO_TAG, NO_TAG, 1, VB},
    {"wait: one tag on each bus", false, 10, 11, VA, VB, bus(11, 0xB), bus(10, 0xA), rs_status::READY,
     NO_TAG, NO_TAG, 0xA, 0xB},
    {"wait: idle bus does not touch the present operand", false, NO_TAG, 12, VA, VB, idle_bus,
     idle_bus, rs_status::WAIT_B, NO_TAG, 12, VA, VB},
    {"ready: takes nothing from the buses", false, NO_TAG, NO_TAG, VA, VB, bus(3, 0x3), idle_bus,
     rs_status::READY, NO_TAG, NO_TAG, VA, VB},
    {"wait: in-flight tag does not match its ready form", false, 5, NO_TAG, VA, VB,
     bus(READY_TAG(5), 0x5), idle_bus, rs_status::WAIT_A, 5, NO_TAG, VA, VB},
    // clang-format on
};

TEST(ReservationStationEntry, OperandCapture) {
  using E = reservation_station_entry<reference_config>;
  for (const capture_case& t : capture_cases) {
    SCOPED_TRACE(t.name);
    E e;
    rs_entry_control c;
    rs_load_inputs load;
    if (t.load) {
      // Loading and dispatching are separate controls: entry_load picks this entry, while
      // rs_dispatch_1 tells that slot 1 dispatches and enters into the age.
      c.entry_load = true;
      c.rs_dispatch_1 = true;
      load.dest_tag = 20;
      load.taga = t.taga;
      load.tagb = t.tagb;
      load.rega_value = t.rega;
      load.regb_value = t.regb;
      load.inst.IR = 0x1234;
    } else {
      // Seed 20 yields destination tag 20, the same as in the load branch, so the final tag check
      // serves both branches.
      auto r = occupied<reference_config>(rs_status::READY, 7, 20, t.taga, t.tagb);
      // The status must agree with the tags before the edge, so it replaces the READY passed
      // above. Tags NO_TAG and 12, for example, give WAIT_B, and 7 and 8 give WAIT_AB.
      r.status_out = t.taga == NO_TAG   ? (t.tagb == NO_TAG ? rs_status::READY : rs_status::WAIT_B)
                     : t.tagb == NO_TAG ? rs_status::WAIT_A
                                        : rs_status::WAIT_AB;
      r.rega_value_out = t.rega;
      r.regb_value_out = t.regb;
      e.set_state(r);
    }
    // In the waiting cases control and load keep their defaults, so a change in the operands can
    // come only from the two buses.
    e.rising_edge({.control = c, .load = load, .cdb_1 = t.cdb_1, .cdb_2 = t.cdb_2});
    const auto& r = e.state();
    EXPECT_EQ(r.status_out, t.status);
    EXPECT_EQ(r.waiting_taga, t.wa);
    EXPECT_EQ(r.waiting_tagb, t.wb);
    EXPECT_EQ(r.rega_value_out, t.va);
    EXPECT_EQ(r.regb_value_out, t.vb);
    EXPECT_EQ(r.dest_tag_out, 20);
  }
}

TEST(ReservationStationEntry, EmptyEntryKeepsResetValuesWhateverTheBusesCarry) {
  reservation_station_entry<reference_config> e;
  const reservation_station_entry<reference_config>::registers reset{};
  // A newly constructed entry must already equal the default registers, because other tests use
  // entry_regs{} to empty an entry.
  EXPECT_EQ(e.state(), reset);
  EXPECT_EQ(reset.inst.IR, NOP_WORD);
  EXPECT_EQ(reset.dest_tag_out, NO_TAG);
  rs_entry_control c;
  c.rs_dispatch_1 = c.rs_dispatch_2 = true;  // others dispatch; this one is not loaded
  // If an empty entry took NO_TAG for a match, the value 5 would land in an operand register. The
  // full comparison afterwards also shows that the age doesn't step, although both slots dispatch.
  e.rising_edge({.control = c, .load = rs_load_inputs{}, .cdb_1 = bus(NO_TAG, 5), .cdb_2 = bus(3, 7)});
  EXPECT_EQ(e.state(), reset);
}

TEST(ReservationStationEntry, StartAgeAndAgeStep) {
  using E = reservation_station_entry<reference_config>;
  struct start_case {
    const char* name;
    bool chain_a_in, chain_b_in, d1, d2;
    uint8_t age;
  };
  // The start age is 1, except for the second free entry when both slots dispatch, which starts at
  // 2. That keeps the two ages of a pair distinct, which the selection needs, since equal ages
  // block each other.
  const start_case starts[] = {
      {"first free, slot 1 alone", false, false, true, false, 1},
      {"second free, slot 2 alone", true, false, false, true, 1},
      {"first free, both slots", false, false, true, true, 1},
      {"second free, both slots", true, false, true, true, 2},
  };
  for (const start_case& t : starts) {
    SCOPED_TRACE(t.name);
    E e;
    // Initialised by position: entry_clear is false and entry_load true, followed by the two
    // dispatch flags and the two chain inputs. Reordering the members of rs_entry_control would
    // silently change these cases.
    rs_entry_control c{false, true, t.d1, t.d2, t.chain_a_in, t.chain_b_in};
    e.rising_edge({.control = c, .load = rs_load_inputs{}, .cdb_1 = idle_bus, .cdb_2 = idle_bus});
    EXPECT_EQ(e.age_out(), t.age);
    // The default load inputs await no producer, so the loaded entry is ready at once.
    EXPECT_EQ(e.status_out(), rs_status::READY);
  }
  struct step_case {
    uint8_t age;
    bool d1, d2;
    uint8_t next;
  };
  // An occupied entry ages by the number of slots that dispatch, in eight bits: 255 + 1 wraps to 0
  // and 255 + 2 to 1.
  const step_case steps[] = {{10, false, false, 10}, {10, true, false, 11}, {10, false, true, 11},
                             {10, true, true, 12},   {255, true, false, 0}, {255, true, true, 1}};
  for (const step_case& t : steps) {
    SCOPED_TRACE(testing::Message() << "age " << int(t.age) << " d1 " << t.d1 << " d2 " << t.d2);
    E e;
    // The entry waits for tag 9 while both buses are idle, so it stays occupied and only its age
    // can move.
    e.set_state(occupied<reference_config>(rs_status::WAIT_A, t.age, 3, 9));
    rs_entry_control c;
    c.rs_dispatch_1 = t.d1;
    c.rs_dispatch_2 = t.d2;
    e.rising_edge({.control = c, .load = rs_load_inputs{}, .cdb_1 = idle_bus, .cdb_2 = idle_bus});
    EXPECT_EQ(e.age_out(), t.next);
  }
}

TEST(ReservationStationEntry, ClearBeatsLoadAndResetsEveryRegister) {
  using E = reservation_station_entry<reference_config>;
  const E::registers reset{};
  rs_load_inputs load;
  // These values differ from the reset values, so a load that got past the clear would show in the
  // comparison.
  load.dest_tag = 4;
  load.inst.IR = 0x1234;
  load.inst.NPC = 8;
  E empty_entry;
  empty_entry.rising_edge({.control = {.entry_clear = true, .entry_load = true, .rs_dispatch_1 = true},
                           .load = load,
                           .cdb_1 = bus(4, 1),
                           .cdb_2 = idle_bus});
  EXPECT_EQ(empty_entry.state(), reset);

  E full;
  full.set_state(occupied<reference_config>(rs_status::WAIT_AB, 33, 0x3F, 5, 6));
  // Without the clear, this edge would capture both operands and step the age from 33 to 35.
  // Equality with the reset registers shows that the clear overrides the capture and the ageing
  // too.
  full.rising_edge({.control = {.entry_clear = true, .rs_dispatch_1 = true, .rs_dispatch_2 = true},
                    .load = load,
                    .cdb_1 = bus(5, 1),
                    .cdb_2 = bus(6, 2)});
  EXPECT_EQ(full.state(), reset);
}

// ---------------------------------------------------------------- station

template <typename T>
class ReservationStation : public ::testing::Test {};
// Must precede the TYPED_TEST bodies; each of them then runs once for each of the three
// configurations.
TYPED_TEST_SUITE(ReservationStation, configs);

TYPED_TEST(ReservationStation, FreeEntrySearch) {
  constexpr core_config C = TypeParam::value;
  constexpr unsigned N = C.rs_entries;
  struct chain_case {
    std::vector<unsigned> empties;
    int sel_a, sel_b;  // -1: none
  };
  const std::vector<chain_case> cases = {
      {{}, -1, -1}, {{0, 1, 2, 3}, 0, 1},      {{3}, 3, -1}, {{0, N - 1}, 0, int(N - 1)}, {{1, 2, 3}, 1, 2},
      {{2}, 2, -1}, {{N - 1}, int(N - 1), -1},
  };
  // The selects are expected in one-hot form: a first free entry 3 gives 1 << 3 = 8, and -1 gives
  // 0. The two-free flag must be set exactly when a second free entry exists.
  for (const chain_case& t : cases) {
    SCOPED_TRACE(testing::Message() << "first free " << t.sel_a << ", second free " << t.sel_b);
    bench<C> b;
    b.fill(rs_status::WAIT_AB, 10);
    for (unsigned k : t.empties) b.rs.set_entry_state(k, entry_regs<C>{});
    // Replaces entries 4 to N - 2 with READY ones, so that the search is also tried over occupied
    // entries of mixed status. Entries 0 to 3 and N - 1 are left alone because the cases empty
    // some of them.
    if (N == 16)
      for (unsigned k = 4; k < N - 1; ++k) b.rs.set_entry_state(k, occupied<C>(rs_status::READY, 9, k));
    const auto a = b.rs.outputs().allocation;
    EXPECT_EQ(a.alloc_sel_a, t.sel_a < 0 ? 0u : 1u << t.sel_a);
    EXPECT_EQ(a.alloc_sel_b, t.sel_b < 0 ? 0u : 1u << t.sel_b);
    EXPECT_EQ(a.rs_two_free, t.sel_b >= 0);
    EXPECT_EQ(b.rs.outputs().rs_two_free, t.sel_b >= 0);
    // The entries' own chain gives the same selects.
    bool chain_a = false, chain_b = false;
    // The chain must be walked upwards from entry 0 with both inputs false, each entry taking its
    // predecessor's outputs. With entries 1, 2 and 3 free, entry 1 takes select A, entry 2 sees
    // chain A set and takes select B, and entry 3 sees both set and takes neither.
    for (unsigned k = 0; k < N; ++k) {
      const rs_entry_allocation e = b.rs.entry(k).allocation(chain_a, chain_b);
      EXPECT_EQ(e.alloc_sel_a, bit(a.alloc_sel_a, k)) << "entry " << k;
      EXPECT_EQ(e.alloc_sel_b, bit(a.alloc_sel_b, k)) << "entry " << k;
      chain_a = e.free_chain_a_out;
      chain_b = e.free_chain_b_out;
    }
  }
  bench<C> all_empty;
  const auto a = all_empty.rs.outputs().allocation;
  EXPECT_EQ(a.alloc_sel_a, 1u);
  EXPECT_EQ(a.alloc_sel_b, 2u);
  EXPECT_TRUE(a.rs_two_free);
}

// Slot loads need two free entries; slot 1 goes to the first free entry and
// slot 2 to the second, also when slot 1 is idle.
TYPED_TEST(ReservationStation, DispatchNeedsTwoFreeEntries) {
  constexpr core_config C = TypeParam::value;
  constexpr unsigned N = C.rs_entries;
  struct load_case {
    const char* name;
    std::vector<unsigned> empties;
    bool req1, req2;
    int slot1_entry, slot2_entry;  // -1: not loaded
    uint8_t age_step;              // of the occupied entries
  };
  // With one free entry even a lone request is refused, and the refusal also holds the ages still:
  // the step counts slots that really load, not requests. With slot 2 alone and entries 0 and 2
  // free, entry 0 stays empty and entry 2 is loaded.
  const load_case cases[] = {
      {"one free, slot 1 requests", {2}, true, false, -1, -1, 0},
      {"one free, both request", {2}, true, true, -1, -1, 0},
      {"two free, both", {0, 2}, true, true, 0, 2, 2},
      {"two free, slot 2 alone", {0, 2}, false, true, -1, 2, 1},
      {"three free, slot 1 alone", {1, 2, 3}, true, false, 1, -1, 1},
      {"two free, none", {0, 2}, false, false, -1, -1, 0},
  };
  for (const load_case& t : cases) {
    SCOPED_TRACE(t.name);
    bench<C> b;
    b.fill(rs_status::WAIT_AB, 10);
    for (unsigned k : t.empties) b.rs.set_entry_state(k, entry_regs<C>{});
    typename bench<C>::inputs in;
    in.dispatch_1 = inst(40, NO_TAG, NO_TAG, 1);
    in.dispatch_2 = inst(41, NO_TAG, NO_TAG, 2);
    in.rs_request_1 = t.req1;  // raw requests: the station gates them itself
    in.rs_request_2 = t.req2;
    b.cycle(in);
    for (unsigned k = 0; k < N; ++k) {
      SCOPED_TRACE(testing::Message() << "entry " << k);
      const bool was_empty = std::find(t.empties.begin(), t.empties.end(), k) != t.empties.end();
      if (int(k) == t.slot1_entry) {
        EXPECT_EQ(b.rs.entry(k).dest_tag_out(), 40);
        EXPECT_EQ(b.age(k), 1);
      } else if (int(k) == t.slot2_entry) {
        EXPECT_EQ(b.rs.entry(k).dest_tag_out(), 41);
        // Slot 2 starts at 2 only behind a slot 1 loaded in the same cycle; alone it starts at 1.
        EXPECT_EQ(b.age(k), t.slot1_entry >= 0 ? 2 : 1);
      } else if (was_empty) {
        EXPECT_EQ(b.status(k), rs_status::EMPTY);
      } else {
        // fill gave entry k the age 10 + k. After a double dispatch entry 3, for example, must
        // show 13 + 2 = 15.
        EXPECT_EQ(b.age(k), 10 + k + t.age_step);
      }
    }
  }
}

// Operand rule at dispatch: NO_TAG takes the register-file value, a tag with
// tag_ready takes the reorder buffer's value of that source, an in-flight tag
// takes the register-file value and waits for the tag.
TYPED_TEST(ReservationStation, OperandRuleAndRouting) {
  constexpr core_config C = TypeParam::value;
  constexpr unsigned N = C.rs_entries;
  struct operand_case {
    const char* name;
    rob_tag tag;
    bool from_rob;
    rob_tag waits;
  };
  const operand_case cases[] = {
      {"no producer in flight", NO_TAG, false, NO_TAG},
      {"producer completed", READY_TAG(5), true, NO_TAG},
      {"producer completed, last index", READY_TAG(63), true, NO_TAG},
      {"producer in flight", 5, false, 5},
      {"producer in flight, index 0", 0, false, 0},
  };
  constexpr uint64_t ROB[4] = {0x0101, 0x0202, 0x0303, 0x0404};  // 1A, 1B, 2A, 2B
  for (const operand_case& t : cases) {
    for (unsigned src = 0; src < 4; ++src) {  // 1A, 1B, 2A, 2B
      SCOPED_TRACE(testing::Message() << t.name << ", source " << src);
      bench<C> b;
      b.fill(rs_status::WAIT_AB, 10);
      b.rs.set_entry_state(1, entry_regs<C>{});
      b.rs.set_entry_state(N - 1, entry_regs<C>{});
      typename bench<C>::inputs in;
      in.dispatch_1 = inst(40, NO_TAG, NO_TAG, 0x11);
      in.dispatch_2 = inst(41, NO_TAG, NO_TAG, 0x22);
      dispatch_packet& d = src < 2 ? in.dispatch_1 : in.dispatch_2;
      (src % 2 == 0 ? d.taga : d.tagb) = t.tag;
      in.rob_inst1_taga_value = ROB[0];
      in.rob_inst1_tagb_value = ROB[1];
      in.rob_inst2_taga_value = ROB[2];
      in.rob_inst2_tagb_value = ROB[3];
      in = bench<C>::requests(in, b.rs.outputs());
      const unsigned target = src < 2 ? 1 : N - 1;
      std::array<rob_tag, N> dest_before{};
      for (unsigned k = 0; k < N; ++k) dest_before[k] = b.rs.entry(k).dest_tag_out();
      b.cycle(in);
      const auto r = b.rs.entry(target).state();
      const uint64_t rf_value = src % 2 == 0 ? d.rega_value : d.regb_value;
      EXPECT_EQ(src % 2 == 0 ? r.rega_value_out : r.regb_value_out, t.from_rob ? ROB[src] : rf_value);
      EXPECT_EQ(r.dest_tag_out, d.dest_tag);
      // Only the two free entries are loaded.
      for (unsigned k = 0; k < N; ++k)
        if (k != 1 && k != N - 1) {
          EXPECT_EQ(b.rs.entry(k).dest_tag_out(), dest_before[k]) << "entry " << k;
        }
      EXPECT_EQ(src % 2 == 0 ? r.waiting_taga : r.waiting_tagb, t.waits);
      EXPECT_EQ(r.status_out, t.waits == NO_TAG ? rs_status::READY
                              : src % 2 == 0    ? rs_status::WAIT_A
                                                : rs_status::WAIT_B);
      // The pattern index is held as wide as the build carries it.
      instruction held = d.inst;
      held.pht_index = static_cast<uint8_t>(held.pht_index & mask(C.pht_index_bits));
      EXPECT_EQ(r.inst, held);
    }
  }
}

// A loaded entry holds opa_select, opb_select and alu_func at their widths
// (2, 2 and 5 bits) and every other field of the instruction whole, both
// slots and on both edges.
TYPED_TEST(ReservationStation, LoadHoldsTheSelectFieldsAtTheirWidths) {
  constexpr core_config C = TypeParam::value;
  for (const bool occupied_edge : {true, false}) {
    SCOPED_TRACE(occupied_edge ? "occupied-entry edge" : "per-entry edge");
    bench<C> b;
    typename bench<C>::inputs in;
    in.dispatch_1 = inst(3, NO_TAG, NO_TAG, 0x0f);
    in.dispatch_2 = inst(4, NO_TAG, NO_TAG, 0x10);
    for (dispatch_packet* d : {&in.dispatch_1, &in.dispatch_2}) {
      d->inst.opa_select = 0xfe;
      d->inst.opb_select = 0x7d;
      d->inst.alu_func = 0xf6;
    }
    in = bench<C>::requests(in, b.rs.outputs());
    if (occupied_edge)
      b.rs.rising_edge_occupied(in, b.rs.outputs());
    else
      b.rs.rising_edge(in);
    for (unsigned k = 0; k < 2; ++k) {
      instruction held = (k == 0 ? in.dispatch_1 : in.dispatch_2).inst;
      held.opa_select = 0x2;
      held.opb_select = 0x1;
      held.alu_func = 0x16;
      held.pht_index = static_cast<uint8_t>(held.pht_index & mask(C.pht_index_bits));
      EXPECT_EQ(b.rs.entry(k).state().inst, held) << "entry " << k;
    }
  }
}

// An instruction loaded in the cycle in which its producer broadcasts is
// ready at once and issues in the next cycle with the broadcast value.
TYPED_TEST(ReservationStation, CaptureInTheLoadCycle) {
  constexpr core_config C = TypeParam::value;
  bench<C> b;
  typename bench<C>::inputs in;
  // In an empty station slot 1 goes to entry 0 and slot 2 to entry 1. Tag 7 is on bus 2 and tag 9
  // on bus 1 in this same cycle, while tag 8 comes one cycle later.
  in.dispatch_1 = inst(3, 7, NO_TAG, 0x31);
  in.dispatch_2 = inst(4, 8, 9, 0x32);
  in.cdb_1 = bus(9, 0x9999);
  in.cdb_2 = bus(7, 0x7777);
  b.cycle(bench<C>::requests(in, b.rs.outputs()));
  EXPECT_EQ(b.status(0), rs_status::READY);
  EXPECT_EQ(b.status(1), rs_status::WAIT_A);  // B captured from bus 1, A still waits for 8

  typename bench<C>::inputs next;
  // Tag 8 is captured at the edge that ends this cycle, so entry 1 can't compete for a port yet:
  // port 1 issues entry 0 and port 2 stays idle.
  next.cdb_2 = bus(8, 0x8888);
  auto o = b.cycle(next);
  EXPECT_TRUE(o.issue_port_1.valid);
  EXPECT_EQ(o.issue_port_1.dest_reg, 3);
  EXPECT_EQ(o.issue_port_1.rega, 0x7777u);
  EXPECT_EQ(o.issue_port_1.regb, in.dispatch_1.regb_value);
  EXPECT_FALSE(o.issue_port_2.valid);
  EXPECT_EQ(b.status(0), rs_status::EMPTY);
  EXPECT_EQ(b.status(1), rs_status::READY);

  // Entry 1 now issues with A from the second cycle's broadcast and B from the first, which shows
  // that an operand captured early is kept while the other is awaited.
  o = b.cycle({});
  EXPECT_EQ(o.issue_port_1.dest_reg, 4);
  EXPECT_EQ(o.issue_port_1.rega, 0x8888u);
  EXPECT_EQ(o.issue_port_1.regb, 0x9999u);
}

// Within a pair dispatched together, slot 2 starts with the larger age and
// takes port 1 when both are ready in the next cycle.
TYPED_TEST(ReservationStation, PairDispatchedTogetherIssuesSlot2OnPort1) {
  constexpr core_config C = TypeParam::value;
  bench<C> b;
  typename bench<C>::inputs in;
  in.dispatch_1 = inst(10, NO_TAG, NO_TAG, 1);
  in.dispatch_2 = inst(11, NO_TAG, NO_TAG, 2);
  auto o = b.cycle(bench<C>::requests(in, b.rs.outputs()));
  // The outputs were settled before the load edge, when the station was still empty.
  EXPECT_FALSE(o.issue_port_1.valid);
  o = b.cycle({});
  // The pair starts with ages 1 and 2, and the larger age wins port 1.
  EXPECT_EQ(o.issue_port_1.dest_reg, 11);
  EXPECT_EQ(o.issue_port_2.dest_reg, 10);
  EXPECT_TRUE(o.issue_port_2.valid);
  for (unsigned k = 0; k < C.rs_entries; ++k) EXPECT_EQ(b.status(k), rs_status::EMPTY);
}

// ---------------------------------------------------------------- selection

struct slot_state {
  unsigned entry;
  uint8_t status, age;
};
struct select_case {
  const char* name;
  std::vector<slot_state> entries;  // the rest are empty
  int port_1, port_2;               // granted entry, -1 = none
};

// Port 1 goes to the ready entry whose age is strictly larger than that of every other ready
// entry; port 2 follows the same rule with the port 1 winner left out. Ties grant nothing: with 9,
// 5, 5 the 9 gets port 1 and port 2 stays idle. With 7, 7, 3 there is no port 1 winner to leave
// out, so both 7s go on blocking the 3 and neither port issues.
const std::vector<select_case> select_cases = {
    // clang-format off
    {"empty station", {}, -1, -1},
    {"one ready entry", {{2, rs_status::READY, 1}}, 2, -1},
    {"ages 9 and 4", {{1, rs_status::READY, 4}, {3, rs_status::READY, 9}}, 3, 1},
    {"ages 9, 4, 2", {{0, rs_status::READY, 2}, {1, rs_status::READY, 9}, {2, rs_status::READY, 4}}, 1, 2},
    {"ages 9, 4, 6", {{0, rs_status::READY, 9}, {1, rs_status::READY, 4}, {3, rs_status::READY, 6}}, 0, 3},
    {"shared largest 7, 7 blocks the 3",
     {{0, rs_status::READY, 7}, {2, rs_status::READY, 7}, {3, rs_status::READY, 3}}, -1, -1},
    {"shared second 9, 5, 5", {{0, rs_status::READY, 5}, {1, rs_status::READY, 9}, {3, rs_status::READY, 5}}, 1, -1},
    {"waiting entries never block",
     {{0, rs_status::WAIT_A, 200}, {1, rs_status::WAIT_B, 201}, {2, rs_status::WAIT_AB, 202},
      {3, rs_status::READY, 1}},
     3, -1},
    {"status 5 is not ready", {{0, 5, 100}, {1, rs_status::READY, 1}}, 1, -1},
    {"unsigned compare: 250 beats 3", {{0, rs_status::READY, 3}, {1, rs_status::READY, 250}}, 1, 0},
    {"ends of the 16-entry array tie", {{0, rs_status::READY, 5}, {15, rs_status::READY, 5}}, -1, -1},
    {"ends of the 16-entry array", {{0, rs_status::READY, 5}, {15, rs_status::READY, 6}}, 15, 0},
    {"smaller tie does not matter",
     {{3, rs_status::READY, 2}, {8, rs_status::READY, 2}, {9, rs_status::READY, 8}, {12, rs_status::READY, 6}},
     9, 12},
    // clang-format on
};

TYPED_TEST(ReservationStation, OldestReadySelectionAndMultiplexers) {
  constexpr core_config C = TypeParam::value;
  constexpr unsigned N = C.rs_entries;
  for (const select_case& t : select_cases) {
    bool fits = true;
    for (const slot_state& s : t.entries) fits &= s.entry < N;
    if (!fits) continue;
    SCOPED_TRACE(t.name);
    bench<C> b;
    for (const slot_state& s : t.entries)
      b.rs.set_entry_state(s.entry, occupied<C>(s.status, s.age, 0x40 + s.entry, 50, 51));
    typename bench<C>::inputs in;
    const auto o = b.settle();
    EXPECT_EQ(o.grants.issue_grant_1, t.port_1 < 0 ? 0u : 1u << t.port_1);
    EXPECT_EQ(o.grants.issue_grant_2, t.port_2 < 0 ? 0u : 1u << t.port_2);
    const int ports[2] = {t.port_1, t.port_2};
    const issue_port* got[2] = {&o.issue_port_1, &o.issue_port_2};
    for (int p = 0; p < 2; ++p) {
      issue_port want;  // all zeros when the port grants nothing
      if (ports[p] >= 0) {
        const auto r = b.rs.entry(unsigned(ports[p])).state();
        want = {.inst = r.inst,
                .valid = true,
                .dest_reg = r.dest_tag_out,
                .rega = r.rega_value_out,
                .regb = r.regb_value_out};
      }
      EXPECT_EQ(*got[p], want) << "port " << p + 1;
    }
    if (t.port_1 < 0) {
      EXPECT_EQ(o.issue_port_1.inst.IR, 0u);   // not the NOP word
      EXPECT_EQ(o.issue_port_1.dest_reg, 0u);  // not NO_TAG
    }
  }
}

// The selection against its term-by-term definition, on random states with
// many equal ages.
TYPED_TEST(ReservationStation, SelectionMatchesTheGrantTerms) {
  constexpr core_config C = TypeParam::value;
  constexpr unsigned N = C.rs_entries;
  std::mt19937 rng(12345);
  for (int iter = 0; iter < 20000; ++iter) {
    bench<C> b;
    std::array<bool, N> ready{};
    std::array<uint8_t, N> age{};
    const unsigned age_range = iter % 2 ? 6 : 256;
    // Every third state has one, two or three ready entries, whose
    // selection takes paths of its own.
    const unsigned few = iter % 3 == 0 ? 1 + iter / 3 % 3 : 0;
    for (unsigned k = 0; k < N; ++k) {
      const bool make_ready = few ? (k + iter) % N < few : rng() % 7 < 3;
      const uint8_t status = static_cast<uint8_t>(make_ready ? rs_status::READY : rng() % 4);
      age[k] = static_cast<uint8_t>(rng() % age_range);
      ready[k] = status == rs_status::READY;
      b.rs.set_entry_state(k, occupied<C>(status, age[k], k));
    }
    uint32_t g1 = 0, g2 = 0;
    for (unsigned k = 0; k < N; ++k) {
      bool t = ready[k];
      for (unsigned m = 0; m < N; ++m)
        if (m != k) t = t && (age[m] < age[k] || !ready[m]);
      g1 |= uint32_t{t} << k;
    }
    for (unsigned k = 0; k < N; ++k) {
      bool t = ready[k] && !bit(g1, k);
      for (unsigned m = 0; m < N; ++m)
        if (m != k) t = t && (age[m] < age[k] || bit(g1, m) || !ready[m]);
      g2 |= uint32_t{t} << k;
    }
    const auto g = b.rs.outputs().grants;
    ASSERT_EQ(g.issue_grant_1, g1) << "iteration " << iter;
    ASSERT_EQ(g.issue_grant_2, g2) << "iteration " << iter;
  }
}

// ---------------------------------------------------------------- stalls

// Port 1 held for three cycles: its winner stays and wins again; port 2 goes
// on issuing the best of the rest.
TYPED_TEST(ReservationStation, StalledPort1KeepsItsEntry) {
  constexpr core_config C = TypeParam::value;
  bench<C> b;
  // The constants are named after the ages of the entries. The ages also serve as seeds, so they
  // reappear as destination tags on the ports.
  const unsigned e9 = 3, e7 = 1, e5 = 2, e3 = 0;
  b.rs.set_entry_state(e9, occupied<C>(rs_status::READY, 9, 9));
  b.rs.set_entry_state(e7, occupied<C>(rs_status::READY, 7, 7));
  b.rs.set_entry_state(e5, occupied<C>(rs_status::READY, 5, 5));
  b.rs.set_entry_state(e3, occupied<C>(rs_status::READY, 3, 3));
  typename bench<C>::inputs in;
  in.issue_stall_1 = true;
  // Nothing is dispatched, so the ages stand still. The 9 wins port 1 in each cycle but isn't
  // removed, while port 2 drains 7, 5 and 3 in turn.
  for (unsigned second : {e7, e5, e3}) {
    const auto o = b.cycle(in);
    EXPECT_EQ(o.grants.issue_grant_1, 1u << e9);
    EXPECT_EQ(o.grants.issue_grant_2, 1u << second);
    EXPECT_EQ(b.status(e9), rs_status::READY);
    EXPECT_EQ(b.status(second), rs_status::EMPTY);
  }
  in.issue_stall_1 = false;
  const auto o = b.cycle(in);
  EXPECT_EQ(o.issue_port_1.dest_reg, 9);
  EXPECT_FALSE(o.issue_port_2.valid);
  EXPECT_EQ(b.status(e9), rs_status::EMPTY);
}

TYPED_TEST(ReservationStation, StallsKeepTheGrantedEntry) {
  constexpr core_config C = TypeParam::value;
  struct stall_case {
    bool stall_1, stall_2;
    bool old_left, young_left;  // entries with ages 9 and 4 after the edge
    int next_port_1;            // age granted port 1 in the next cycle, -1 none
  };
  // A stall acts on the port, not on the instruction. With only port 2 stalled, the 9 leaves and
  // the 4 stays; in the next cycle the 4 is the oldest ready entry and takes port 1.
  const stall_case cases[] = {
      {false, false, true, true, -1},
      {true, false, false, true, 9},
      {false, true, true, false, 4},
      {true, true, false, false, 9},
  };
  for (const stall_case& t : cases) {
    SCOPED_TRACE(testing::Message() << "stall_1 " << t.stall_1 << " stall_2 " << t.stall_2);
    bench<C> b;
    b.rs.set_entry_state(0, occupied<C>(rs_status::READY, 4, 4));
    b.rs.set_entry_state(2, occupied<C>(rs_status::READY, 9, 9));
    typename bench<C>::inputs in;
    in.issue_stall_1 = t.stall_1;
    in.issue_stall_2 = t.stall_2;
    const auto o = b.cycle(in);
    EXPECT_EQ(o.issue_port_1.dest_reg, 9);  // the stalls never change the grants
    EXPECT_EQ(o.issue_port_2.dest_reg, 4);
    EXPECT_EQ(b.status(2) == rs_status::EMPTY, t.old_left);
    EXPECT_EQ(b.status(0) == rs_status::EMPTY, t.young_left);
    // Runs without stalls, so it shows which port an entry that was held back gets next.
    const auto next = b.cycle({});
    EXPECT_EQ(next.issue_port_1.valid, t.next_port_1 >= 0);
    if (t.next_port_1 >= 0) {
      EXPECT_EQ(next.issue_port_1.dest_reg, t.next_port_1);
    }
  }
}

// A stalled port-1 winner moves to port 2 once an older entry becomes ready.
TYPED_TEST(ReservationStation, StalledWinnerMovesToPort2BehindAnOlderEntry) {
  constexpr core_config C = TypeParam::value;
  bench<C> b;
  b.rs.set_entry_state(2, occupied<C>(rs_status::READY, 5, 5));
  // Older than the entry in 2, but not ready until tag 20 arrives in the first cycle. It is
  // therefore out of that cycle's selection and wins the next one.
  b.rs.set_entry_state(3, occupied<C>(rs_status::WAIT_A, 9, 9, 20));
  typename bench<C>::inputs in;
  in.issue_stall_1 = true;
  in.cdb_1 = bus(20, 0x2020);
  auto o = b.cycle(in);
  EXPECT_EQ(o.issue_port_1.dest_reg, 5);
  EXPECT_FALSE(o.issue_port_2.valid);
  // Ages 9 and 5 are both ready now, so the held instruction is granted port 2. Whoever drives the
  // stalls can't rely on it showing on port 1 again.
  o = b.cycle({});
  EXPECT_EQ(o.issue_port_1.dest_reg, 9);
  EXPECT_EQ(o.issue_port_1.rega, 0x2020u);
  EXPECT_EQ(o.issue_port_2.dest_reg, 5);
  EXPECT_EQ(b.status(2), rs_status::EMPTY);
  EXPECT_EQ(b.status(3), rs_status::EMPTY);
}

// An issuing entry is not free in its grant cycle.
TYPED_TEST(ReservationStation, IssuingEntryCountsAsFreeOnlyFromTheNextCycle) {
  constexpr core_config C = TypeParam::value;
  bench<C> b;
  b.fill(rs_status::WAIT_AB, 10);
  b.rs.set_entry_state(1, entry_regs<C>{});
  // The only ready entry. It issues in the first cycle, while entry 1 is the only free one.
  b.rs.set_entry_state(2, occupied<C>(rs_status::READY, 3, 3));
  typename bench<C>::inputs in;
  in.dispatch_1 = inst(40, NO_TAG, NO_TAG, 1);
  auto o = b.cycle(bench<C>::requests(in, b.rs.outputs()));
  // Entry 2 is leaving but still counts as occupied, so the search finds one free entry and the
  // dispatch is refused.
  EXPECT_FALSE(o.rs_two_free);
  EXPECT_TRUE(o.issue_port_1.valid);
  EXPECT_EQ(b.status(1), rs_status::EMPTY);
  // The same dispatch is offered again. Entries 1 and 2 are now both free, and slot 1 takes the
  // first of them.
  o = b.cycle(bench<C>::requests(in, b.rs.outputs()));
  EXPECT_TRUE(o.rs_two_free);
  EXPECT_EQ(b.rs.entry(1).dest_tag_out(), 40);
}

// The clear net empties every entry whatever the grants, stalls and buses.
TYPED_TEST(ReservationStation, ClearNetEmptiesTheStation) {
  constexpr core_config C = TypeParam::value;
  constexpr unsigned N = C.rs_entries;
  // The two bits of the counter go through the four combinations of issue stalls.
  for (int stalls = 0; stalls < 4; ++stalls) {
    bench<C> b;
    // Odd entries are ready and even ones wait for tag 30, which bus 1 carries below. Issue,
    // capture and load thus all fall on the clearing edge.
    for (unsigned k = 0; k < N; ++k)
      b.rs.set_entry_state(
          k, occupied<C>(k % 2 ? rs_status::READY : rs_status::WAIT_A, static_cast<uint8_t>(k + 1), k, 30));
    b.rs.set_entry_state(N - 1, entry_regs<C>{});
    b.rs.set_entry_state(N - 2, entry_regs<C>{});
    typename bench<C>::inputs in;
    in.reset_flush_or_halted = true;
    in.issue_stall_1 = stalls & 1;
    in.issue_stall_2 = stalls & 2;
    in.cdb_1 = bus(30, 1);
    // Two free entries and both slots requesting: the clear wins over the loads.
    in.dispatch_1 = inst(40, NO_TAG, NO_TAG, 1);
    in.dispatch_2 = inst(41, NO_TAG, NO_TAG, 2);
    in.rs_request_1 = in.rs_request_2 = true;
    b.cycle(in);
    // Compares the full registers and not just the status, so a leftover tag, age or value would
    // also fail.
    for (unsigned k = 0; k < N; ++k) EXPECT_EQ(b.rs.entry(k).state(), entry_regs<C>{});
    const auto o = b.settle();
    EXPECT_EQ(o.grants.issue_grant_1 | o.grants.issue_grant_2, 0u);
  }
}

// ---------------------------------------------------------------- traffic

// Random traffic against a model of the reorder buffer and the completion
// buses: every dispatched instruction issues exactly once, with the operand
// values its producers broadcast, on the port of the oldest ready entry.
TYPED_TEST(ReservationStation, RandomTrafficIssuesEveryInstructionOnceWithItsOperands) {
  constexpr core_config C = TypeParam::value;
  constexpr unsigned N = C.rs_entries;
  constexpr unsigned ROB = 64;
  struct rob_entry {
    // busy lasts from dispatch to retirement. done_now marks a broadcast in the current cycle and
    // becomes done only after the edge.
    bool busy = false, done = false, done_now = false, issued = false;
    // The result is drawn at dispatch, so the operands a consumer must issue with are known before
    // its producer has issued.
    uint64_t result = 0, want_a = 0, want_b = 0;
  };
  std::array<rob_entry, ROB> rob{};
  unsigned head = 0, count = 0;
  // Holds the tags for the two buses of each cycle, indexed by cycle number. A broadcast is
  // entered here when its instruction issues.
  std::vector<std::array<rob_tag, 2>> bus_plan(200000, {NO_TAG, NO_TAG});
  std::mt19937_64 rng(777);
  bench<C> b;
  unsigned dispatched = 0, issued = 0;
  const uint64_t cycles = 30000;

  for (uint64_t cyc = 0;; ++cyc) {
    // While draining there are no dispatches, flushes or stalls, and the loop ends once the model
    // is empty. The bound of 2000 further cycles turns a stuck station into a failure instead of
    // an endless loop.
    const bool draining = cyc >= cycles;
    if (draining && count == 0) break;
    ASSERT_LT(cyc, cycles + 2000) << "station stopped issuing";
    typename bench<C>::inputs in;
    const bool flush = !draining && rng() % 500 == 0;
    in.reset_flush_or_halted = flush;
    in.issue_stall_1 = !draining && rng() % 5 == 0;
    in.issue_stall_2 = !draining && rng() % 5 == 0;
    for (unsigned n = 0; n < 2; ++n) {
      const rob_tag t = bus_plan[cyc][n];
      if (t == NO_TAG) continue;
      (n ? in.cdb_2 : in.cdb_1) = bus(t, rob[t].result);
      // Not yet done: an instruction dispatched in this cycle must still carry the in-flight tag
      // and catch the value from the bus in its load cycle.
      rob[t].done_now = true;
    }
    const auto o = b.settle();

    // Dispatch, with the reorder buffer's tags and the operand sources.
    const bool frontend_stall = !o.rs_two_free || count + 2 > ROB;
    // Each slot is valid in about two cycles out of three, independently of the other, so slot 2
    // also comes alone.
    const bool v1 = !flush && !draining && rng() % 3 != 0;
    const bool v2 = !flush && !draining && rng() % 3 != 0;
    std::array<rob_tag, 2> new_tag{NO_TAG, NO_TAG};
    if (!frontend_stall) {
      // The first index behind the youngest instruction, with wrap-around: head 60 and count 6
      // give 66 % 64 = 2. There is room for two, because the front end stalls when count + 2
      // exceeds 64.
      unsigned next = (head + count) % ROB;
      for (unsigned n = 0; n < 2; ++n) {
        // An idle slot uses up no index, so a lone slot 2 takes the one slot 1 would have had.
        if (!(n ? v2 : v1)) continue;
        dispatch_packet d = inst(static_cast<rob_tag>(next), NO_TAG, NO_TAG, rng() & 0xFFF);
        rob_tag* tags[2] = {&d.taga, &d.tagb};
        uint64_t* rf[2] = {&d.rega_value, &d.regb_value};
        uint64_t want[2];
        for (unsigned s = 0; s < 2; ++s) {
          const unsigned pick = static_cast<unsigned>(rng() % 4);
          // count doesn't yet include this cycle's slot 1, so slot 2 has to look for it in new_tag
          // as well.
          const bool has_older = count > 0 || new_tag[0] != NO_TAG;
          *rf[s] = rng();
          want[s] = *rf[s];
          if (pick == 0 || !has_older) continue;  // register file
          // A producer older than this instruction, in the reorder buffer.
          rob_tag p;
          // Lets slot 2 depend on slot 1 of the same pair, whose producer enters the station at
          // the same edge.
          if (n == 1 && new_tag[0] != NO_TAG && pick == 1) {
            p = new_tag[0];
          } else {
            if (count == 0) continue;
            p = static_cast<rob_tag>((head + rng() % count) % ROB);
          }
          // The register-file field keeps its unrelated random value, so an instruction that
          // issues without its producer's result fails the operand check.
          want[s] = rob[p].result;
          if (rob[p].done) {  // completed in an earlier cycle: tag_ready set
            *tags[s] = READY_TAG(p);
            uint64_t& rob_value = n == 0 ? (s == 0 ? in.rob_inst1_taga_value : in.rob_inst1_tagb_value)
                                         : (s == 0 ? in.rob_inst2_taga_value : in.rob_inst2_tagb_value);
            rob_value = rob[p].result;
          } else {
            *tags[s] = p;
          }
        }
        // busy is set and the other three flags are clear, followed by a fresh random result and
        // the two expected operands.
        rob[next] = {true, false, false, false, rng(), want[0], want[1]};
        new_tag[n] = static_cast<rob_tag>(next);
        (n ? in.dispatch_2 : in.dispatch_1) = d;
        next = (next + 1) % ROB;
      }
    }
    in.rs_request_1 = v1 && !frontend_stall;
    in.rs_request_2 = v2 && !frontend_stall;

    // Oldest-ready order and distinct ages of the occupied entries.
    int oldest = -1;
    for (unsigned k = 0; k < N; ++k) {
      const auto& e = b.rs.entry(k);
      if (e.status_out() == rs_status::READY) oldest = std::max(oldest, int(e.age_out()));
      for (unsigned j = 0; j < k; ++j)
        if (!e.empty() && !b.rs.entry(j).empty()) {
          // Ready entries of equal age would block each other, so the port check below, which
          // expects a grant whenever anything is ready, depends on this.
          ASSERT_NE(e.age_out(), b.rs.entry(j).age_out());
        }
      // A slot 2 instruction starts at 2 and can have at most 63 younger ones in the reorder
      // buffer, which gives 65. The eight-bit age therefore doesn't wrap in this traffic.
      ASSERT_LE(e.age_out(), ROB + 1);
    }
    ASSERT_EQ(o.issue_port_1.valid, oldest >= 0);
    if (oldest >= 0) {
      // The grant is one-hot, so its count of trailing zeros is the entry number: 0b1000 gives
      // entry 3.
      ASSERT_EQ(b.age(static_cast<unsigned>(std::countr_zero(o.grants.issue_grant_1))), oldest);
    }
    // Issue: check operands and schedule the broadcasts.
    for (unsigned n = 0; n < 2; ++n) {
      const issue_port& p = n ? o.issue_port_2 : o.issue_port_1;
      const bool stalled = n ? in.issue_stall_2 : in.issue_stall_1;
      // A stalled instruction stays in the station and appears again later, and a flushed one is
      // discarded. Counting either as issued would break the exactly-once check.
      if (!p.valid || stalled || flush) continue;
      rob_entry& r = rob[p.dest_reg];
      ASSERT_TRUE(r.busy && !r.issued) << "tag " << int(p.dest_reg) << " issued twice";
      EXPECT_EQ(p.rega, r.want_a);
      EXPECT_EQ(p.regb, r.want_b);
      r.issued = true;
      ++issued;
      // The result comes one to four cycles later, or in the first following cycle that still has
      // a free bus.
      uint64_t when = cyc + 1 + rng() % 4;
      while (bus_plan[when][0] != NO_TAG && bus_plan[when][1] != NO_TAG) ++when;
      bus_plan[when][bus_plan[when][0] == NO_TAG ? 0 : 1] = p.dest_reg;
    }
    // The checks above read the entries as they were when the grants were formed, so the edge has
    // to come after them.
    b.rs.rising_edge_occupied(in, b.rs.outputs());

    // The reorder buffer after the edge.
    for (rob_entry& r : rob)
      if (r.done_now) r.done = true, r.done_now = false;
    // Retires at most two completed instructions, strictly from the head. Each step moves head up
    // and count down, so the index behind the youngest stays put and this cycle's new entries,
    // counted below, remain in place.
    for (int n = 0; n < 2 && count > 0 && rob[head].done; ++n) {
      rob[head] = {};
      head = (head + 1) % ROB;
      --count;
    }
    for (rob_tag t : new_tag)
      if (t != NO_TAG) ++count, ++dispatched;
    // Instructions that hadn't issued will never do so and are taken out of the total, which keeps
    // the final comparison exact. No dispatch or issue was counted in the flush cycle itself.
    if (flush) {
      for (rob_entry& r : rob) {
        if (r.busy && !r.issued) --dispatched;
        r = {};
      }
      head = count = 0;
      // An old broadcast would otherwise hit a tag that has been given out again. The 63 cycles
      // are enough: a broadcast is due at most 4 cycles ahead plus the wait for a free bus, and 64
      // tags at two per cycle fill only 32 cycles.
      for (uint64_t c = cyc + 1; c < cyc + 64; ++c) bus_plan[c] = {NO_TAG, NO_TAG};
    }
  }
  EXPECT_EQ(issued, dispatched);
  // Keeps the test from passing merely because hardly anything was dispatched.
  EXPECT_GT(dispatched, 10000u);
}

}  // namespace

// Random inputs for the tests that hold a faster edge against the per-entry
// edge: destination tags from `dest`, source and bus tags from `tag`, random
// operand values, a second bus that often repeats the first, stalls, and a
// clear one cycle in `clear_one_in`.
template <class Dest, class Tag>
reservation_station_inputs random_inputs(std::mt19937& rng, Dest dest, Tag tag, unsigned clear_one_in) {
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  reservation_station_inputs in;
  in.dispatch_1 = inst(dest(), tag(), tag(), rng());
  in.dispatch_2 = inst(dest(), tag(), tag(), rng());
  in.rs_request_1 = pick(3) != 0;
  in.rs_request_2 = pick(3) != 0;
  in.rob_inst1_taga_value = rng();
  in.rob_inst1_tagb_value = rng();
  in.rob_inst2_taga_value = rng();
  in.rob_inst2_tagb_value = rng();
  in.cdb_1 = bus(tag(), rng());
  in.cdb_2 = pick(5) == 0 ? in.cdb_1 : bus(tag(), rng());
  in.issue_stall_1 = pick(4) == 0;
  in.issue_stall_2 = pick(4) == 0;
  in.reset_flush_or_halted = pick(clear_one_in) == 0;
  return in;
}

// The edge the core runs clocks only the entries that a bus wakes, that
// issue or that are loaded, from the settled search and select nets, and
// counts the age step once; on random traffic it must leave every entry as
// the per-entry edge does.
TYPED_TEST(ReservationStation, EdgeOfTheOccupiedEntriesMatchesThePerEntryEdge) {
  constexpr core_config C = TypeParam::value;
  constexpr unsigned N = C.rs_entries;
  std::mt19937 rng(777);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  auto tag = [&]() {
    return pick(3) == 0 ? NO_TAG : static_cast<rob_tag>(pick(8) | (pick(4) == 0 ? 0x40 : 0));
  };
  bench<C> fast, plain;
  for (int cycle = 0; cycle < 20000; ++cycle) {
    if (cycle % 500 == 0) {
      // A hand-set state; empty entries hold their reset values.
      for (unsigned k = 0; k < N; ++k) {
        const unsigned kind = pick(6);
        const auto r = kind == 0
                           ? entry_regs<C>{}
                           : occupied<C>(kind < 3 ? rs_status::READY : static_cast<uint8_t>(1 + pick(3)),
                                         static_cast<uint8_t>(pick(8)), k, tag(), tag());
        fast.rs.set_entry_state(k, r);
        plain.rs.set_entry_state(k, r);
      }
    }
    const auto in = random_inputs(
        rng, [&] { return static_cast<rob_tag>(pick(64)); }, tag, 100);
    fast.rs.rising_edge_occupied(in, fast.rs.outputs());
    plain.rs.rising_edge(in);
    for (unsigned k = 0; k < N; ++k)
      ASSERT_EQ(fast.rs.entry(k).state(), plain.rs.entry(k).state()) << "cycle " << cycle << ", entry " << k;
  }
}

// The edge the core runs keeps status vectors and per-tag waiting vectors
// beside the entries. On random traffic over every tag value, from hand-set
// states that include ones no edge produces (a status that is not its
// waiting tags', an empty entry with an age), the station must leave every
// entry and settle to every output as the per-entry edge does.
TYPED_TEST(ReservationStation, WakeUpByTagMatchesThePerEntryEdgeFromAnyState) {
  constexpr core_config C = TypeParam::value;
  constexpr unsigned N = C.rs_entries;
  std::mt19937 rng(4242);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  // Few distinct tags, so that buses often match; now and then any value.
  auto tag = [&]() {
    if (pick(10) == 0) return static_cast<rob_tag>(pick(256));
    return pick(3) == 0 ? NO_TAG : static_cast<rob_tag>(pick(6) | (pick(4) == 0 ? 0x40 : 0));
  };
  bench<C> fast, plain;
  for (int cycle = 0; cycle < 20000; ++cycle) {
    if (cycle % 300 == 0) {
      for (unsigned k = 0; k < N; ++k) {
        const unsigned kind = pick(8);
        auto r = kind < 2 ? entry_regs<C>{}
                          : occupied<C>(kind < 4 ? rs_status::READY : static_cast<uint8_t>(pick(8)),
                                        static_cast<uint8_t>(pick(256)), k, tag(), tag());
        if (kind == 5) r.status_out = r.waiting_taga == NO_TAG ? 0 : 1 | (r.waiting_tagb != NO_TAG) << 1;
        fast.rs.set_entry_state(k, r);
        plain.rs.set_entry_state(k, r);
      }
    }
    const auto in = random_inputs(rng, tag, tag, 150);
    const auto settled = fast.settle();
    ASSERT_EQ(settled, plain.settle()) << "cycle " << cycle;
    fast.rs.rising_edge_occupied(in, settled);
    plain.rs.rising_edge(in);
    for (unsigned k = 0; k < N; ++k)
      ASSERT_EQ(fast.rs.entry(k).state(), plain.rs.entry(k).state()) << "cycle " << cycle << ", entry " << k;
  }
}

// The occupied-entry edge holds the status and age of the entries it
// tracks beside their registers. Hand-setting one entry in the middle of a
// run must leave every other entry as the edge left it, on either edge.
TYPED_TEST(ReservationStation, HandSettingOneEntryMidRunKeepsTheOthers) {
  constexpr core_config C = TypeParam::value;
  constexpr unsigned N = C.rs_entries;
  std::mt19937 rng(31);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  auto tag = [&]() { return pick(3) == 0 ? NO_TAG : static_cast<rob_tag>(pick(6)); };
  bench<C> fast, plain;
  for (int cycle = 0; cycle < 5000; ++cycle) {
    if (cycle % 40 == 39) {
      const unsigned k = pick(N);
      const auto r =
          pick(3) == 0 ? entry_regs<C>{} : occupied<C>(rs_status::READY, static_cast<uint8_t>(pick(8)), k);
      fast.rs.set_entry_state(k, r);
      plain.rs.set_entry_state(k, r);
    }
    const auto in = random_inputs(
        rng, [&] { return static_cast<rob_tag>(pick(64)); }, tag, 1000);
    fast.rs.rising_edge_occupied(in, fast.rs.outputs());
    plain.rs.rising_edge(in);
    for (unsigned k = 0; k < N; ++k)
      ASSERT_EQ(fast.rs.entry(k).state(), plain.rs.entry(k).state()) << "cycle " << cycle << ", entry " << k;
  }
}

// The occupied-entry edge counts the age step instead of writing it into
// each entry; the per-entry edge writes the counted steps in first. A
// station clocked by either edge at random, through long runs of fast
// edges whose ages wrap, must match one clocked by the per-entry edge only.
TYPED_TEST(ReservationStation, EdgesMixedOnOneStationMatchThePerEntryEdge) {
  constexpr core_config C = TypeParam::value;
  constexpr unsigned N = C.rs_entries;
  std::mt19937 rng(99);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  auto tag = [&]() {
    return pick(4) == 0 ? NO_TAG : static_cast<rob_tag>(pick(6) | (pick(6) == 0 ? 0x40 : 0));
  };
  bench<C> mixed, plain;
  for (int cycle = 0; cycle < 20000; ++cycle) {
    if (cycle % 1000 == 0) {
      for (unsigned k = 0; k < N; ++k) {
        const auto r = pick(4) == 0 ? entry_regs<C>{}
                                    : occupied<C>(rs_status::READY, static_cast<uint8_t>(200 + pick(56)), k);
        mixed.rs.set_entry_state(k, r);
        plain.rs.set_entry_state(k, r);
      }
    }
    typename bench<C>::inputs in;
    in.dispatch_1 = inst(static_cast<rob_tag>(pick(64)), tag(), tag(), rng());
    in.dispatch_2 = inst(static_cast<rob_tag>(pick(64)), tag(), tag(), rng());
    in.rs_request_1 = pick(4) != 0;
    in.rs_request_2 = pick(4) != 0;
    in.cdb_1 = bus(tag(), rng());
    in.cdb_2 = bus(tag(), rng());
    // Mostly stalled, so that entries stay long enough for their ages to wrap.
    in.issue_stall_1 = pick(8) != 0;
    in.issue_stall_2 = pick(8) != 0;
    const auto settled = mixed.settle();
    ASSERT_EQ(settled, plain.settle()) << "cycle " << cycle;
    if (cycle % 97 < 90)
      mixed.rs.rising_edge_occupied(in, settled);
    else
      mixed.rs.rising_edge(in);
    plain.rs.rising_edge(in);
    for (unsigned k = 0; k < N; ++k)
      ASSERT_EQ(mixed.rs.entry(k).state(), plain.rs.entry(k).state()) << "cycle " << cycle << ", entry " << k;
  }
}
