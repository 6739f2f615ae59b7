#include "core/reorder_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace coresim;
using namespace coresim::ooo;

namespace {

using state = rob_entry_state;

// A completion bus naming `tag`, with the other fields derived from it so a
// test can tell which completion an entry took.
cdb_packet cdb(rob_tag tag, uint64_t value, uint8_t br = BR_NONE, bool mispredict = false) {
  cdb_packet p;
  p.tag = tag;
  p.value = value;
  p.payload = {.NPC = 0x1000 + 4u * tag,
               .CPC = 0x8000u + tag,
               .pht_index = static_cast<uint8_t>(tag & 7),
               .branch_result = br,
               .mispredict = mispredict};
  return p;
}

// One cycle's inputs of the buffer: reset and the dispatch side, which it
// takes by value, and the two completion buses, which it reads in place.
struct rob_buses {
  cdb_packet cdb_1{};
  cdb_packet cdb_2{};
  bool operator==(const rob_buses&) const = default;
};
struct rob_cycle {
  bool reset = false;
  rob_buses completion{};
  reorder_buffer_dispatch_inputs dispatch{};
  bool operator==(const rob_cycle&) const = default;
};
reorder_buffer_inputs inputs_of(const rob_cycle& c) { return {.reset = c.reset, .dispatch = c.dispatch}; }
reorder_buffer_completion_inputs buses_of(const rob_cycle& c) {
  return {.cdb_1 = c.completion.cdb_1, .cdb_2 = c.completion.cdb_2};
}

rob_dispatch_packet slot(uint8_t dest, rob_tag taga = NO_TAG, rob_tag tagb = NO_TAG) {
  return {.valid = true, .dest_reg = dest, .taga = taga, .tagb = tagb};
}

// A completed entry as the buffer holds it after its completion.
template <core_config C>
typename reorder_buffer_entry<C>::registers done(uint8_t reg, uint64_t value, uint8_t br = BR_NONE,
                                                 bool mispredict = false, uint8_t k = 0) {
  typename reorder_buffer_entry<C>::registers r;
  r.state_out = state::COMPLETE;
  r.value = value;
  r.register_out = reg;
  r.payload_out = {.NPC = 0x1000 + 4u * k,
                   .CPC = 0x8000u + k,
                   .pht_index = static_cast<uint8_t>(k & 7),
                   .branch_result = br,
                   .mispredict = mispredict};
  return r;
}

template <core_config C>
typename reorder_buffer_entry<C>::registers waiting(uint8_t reg) {
  typename reorder_buffer_entry<C>::registers r;
  r.state_out = state::WAITING;
  r.register_out = reg;
  return r;
}

}  // namespace

// ------------------------------------------------------------------ entry
TEST(ReorderBufferEntry, PrioritiesAndBypass) {
  using entry = reorder_buffer_entry<reference_config>;
  using regs = entry::registers;
  const uint8_t i = 5;
  const regs full = done<reference_config>(7, 0x77, BR_TAKEN, true, 3);
  const regs fresh = waiting<reference_config>(9);
  regs from_lane_1 = done<reference_config>(7, 0x11, BR_NONE, false, i);
  regs from_lane_2 = done<reference_config>(7, 0x22, BR_NOT_TAKEN, false, i);
  regs free_completed = done<reference_config>(31, 0x11, BR_NONE, false, i);
  struct row {
    const char* what;
    regs before;
    bool clear, alloc;
    cdb_packet cdb_1, cdb_2;
    uint64_t bypass;  // value_bypass before the edge
    regs after;
  };
  const cdb_packet idle{};
  const cdb_packet l1 = cdb(i, 0x11);
  const cdb_packet l2 = cdb(i, 0x22, BR_NOT_TAKEN);
  const row rows[] = {
      // clang-format off
      {"nothing: holds", full, false, false, idle, idle, 0x77, full},
      {"clear beats allocation", full, true, true, idle, idle, 0x77, regs{}},
      {"clear beats completion", full, true, false, l1, idle, 0x11, regs{}},
      {"allocation beats completion and hides it", full, false, true, l1, l2, 0x77, fresh},
      {"lane 1 beats lane 2", full, false, false, l1, l2, 0x11, from_lane_1},
      {"lane 2 alone", full, false, false, idle, l2, 0x22, from_lane_2},
      {"NO_TAG completes nothing", fresh, false, false, cdb(NO_TAG, 1), cdb(NO_TAG, 2), 0, fresh},
      {"all eight tag bits compared", fresh, false, false, cdb(0x40 | i, 1), cdb(0x80 | i, 2), 0, fresh},
      {"completion of a free entry keeps register 31", regs{}, false, false, l1, idle, 0x11,
       free_completed},
      {"second completion overwrites, register stays", full, false, false, l1, idle, 0x11,
       from_lane_1},
      // clang-format on
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    entry e;
    e.set_state(r.before);
    const reorder_buffer_entry_inputs in{.clear = r.clear,
                                         .alloc = r.alloc,
                                         .entry_index = i,
                                         .register_in = 9,
                                         .cdb_1 = r.cdb_1,
                                         .cdb_2 = r.cdb_2};
    EXPECT_EQ(e.value_bypass(in), r.bypass);
    e.rising_edge(in);
    EXPECT_EQ(e.state(), r.after);
  }
}

// ------------------------------------------------------------------ buffer
template <core_config C_>
struct cfg {
  static constexpr core_config value = C_;
};

template <class T>
class ReorderBuffer : public testing::Test {
 protected:
  static constexpr core_config config = T::value;
  static constexpr unsigned entries = config.rob_entries;
  using registers = typename reorder_buffer_entry<config>::registers;

  static uint8_t up(unsigned p, unsigned k = 1) { return static_cast<uint8_t>((p + k) % entries); }

  // Every combinational output of the buffer in one cycle.
  struct nets {
    rob_retire_slots retire;
    bool rob_full;
    rob_dispatch_tags tags;
    rob_read_values reads;
    bool operator==(const nets&) const = default;
  };

  nets settle(const rob_cycle& in) const {
    nets n;
    n.retire = rob.retire_slots(buses_of(in));
    n.rob_full = rob.rob_full();
    n.tags = rob.dispatch_tags(in.dispatch);
    n.reads = rob.read_values(in.dispatch, n.tags, buses_of(in));
    return n;
  }

  // One cycle with the inputs as given: settle twice, compare, clock.
  nets step(const rob_cycle& in) {
    const nets a = settle(in);
    const nets b = settle(in);
    EXPECT_TRUE(a == b) << "second settle differs";
    rob.rising_edge_changing(inputs_of(in), buses_of(in), a.retire, a.tags);
    return a;
  }

  // One cycle wired as the top level wires the buffer: its reset is reset OR
  // flush OR halted, the dispatch stall includes rob_full and halted, the
  // dispatch packets are zero under reset or flush, and halted is set at the
  // edge after a HALT retires.
  nets cycle(rob_cycle in) {
    const rob_retire_slots r = rob.retire_slots(buses_of(in));
    const bool flush = r.slot_1.payload.mispredict || r.slot_2.payload.mispredict;
    if (in.reset || flush) in.dispatch.dispatch_1 = in.dispatch.dispatch_2 = rob_dispatch_packet{};
    in.dispatch.dispatch_stall = in.dispatch.dispatch_stall || rob.rob_full() || halted;
    in.reset = in.reset || flush || halted;
    const nets n = step(in);
    halted = halted || r.slot_1.payload.branch_result == BR_HALT || r.slot_2.payload.branch_result == BR_HALT;
    return n;
  }

  void expect_empty_after_reset() const {
    EXPECT_EQ(rob.head(), 0);
    EXPECT_EQ(rob.tail(), entries - 1);
    for (unsigned i = 0; i < entries; ++i) EXPECT_EQ(rob.entry(i).state(), registers{}) << "entry " << i;
  }

  unsigned count(state s) const {
    unsigned c = 0;
    for (unsigned i = 0; i < entries; ++i) c += rob.entry(i).state_out() == s;
    return c;
  }

  // An empty buffer whose tail is `t`.
  void empty_at_tail(unsigned t) { rob.set_pointers(up(t), static_cast<uint8_t>(t)); }

  reorder_buffer<config> rob;
  bool halted = false;
};

using configs = testing::Types<cfg<reference_config>, cfg<rob32_config>, cfg<rob16_config>>;
TYPED_TEST_SUITE(ReorderBuffer, configs);

TYPED_TEST(ReorderBuffer, ResetEmptiesEverythingEvenWithDispatchAndCompletion) {
  constexpr unsigned N = TestFixture::entries;
  // Some history: four in flight, two completed.
  rob_cycle in;
  in.dispatch.dispatch_1 = slot(1);
  in.dispatch.dispatch_2 = slot(2);
  this->step(in);
  this->step(in);
  rob_cycle c;
  c.completion.cdb_1 = cdb(1, 11);
  c.completion.cdb_2 = cdb(3, 33);
  this->step(c);
  ASSERT_EQ(this->count(state::WAITING), 2u);

  // Reset in a cycle that also dispatches and completes: nothing survives.
  rob_cycle r;
  r.reset = true;
  r.dispatch.dispatch_1 = slot(4);
  r.dispatch.dispatch_2 = slot(5);
  r.completion.cdb_1 = cdb(0, 1);
  r.completion.cdb_2 = cdb(2, 2);
  const auto n = this->step(r);
  EXPECT_EQ(n.tags.dispatch_tag_1, 4);  // handed out, but cleared at the edge
  this->expect_empty_after_reset();

  const auto after = this->step(rob_cycle{});
  EXPECT_EQ(after.retire, rob_retire_slots{});
  EXPECT_FALSE(after.rob_full);
  const auto first = this->step(in);
  EXPECT_EQ(first.tags, (rob_dispatch_tags{0, 1}));
  EXPECT_EQ(this->rob.tail(), 1);
  (void)N;
}

TYPED_TEST(ReorderBuffer, DispatchTagsAllocationAndTail) {
  constexpr unsigned N = TestFixture::entries;
  const uint8_t last = N - 1, second_last = N - 2;
  struct row {
    uint8_t tail;
    bool v1, v2, stall;
    uint8_t d1;
    rob_dispatch_tags tags;
    uint8_t next_tail;
    // the entries expected WAITING afterwards, with their registers
    int entry_a, reg_a, entry_b, reg_b;
  };
  const row rows[] = {
      {last, true, true, false, 3, {0, 1}, 1, 0, 3, 1, 4},
      {last, true, false, false, 3, {0, 0}, 0, 0, 3, -1, 0},
      {last, false, true, false, 3, {0, 0}, 0, 0, 4, -1, 0},
      {second_last, true, true, false, 3, {last, 0}, 0, last, 3, 0, 4},
      {second_last, false, true, false, 3, {last, last}, last, last, 4, -1, 0},
      {5, true, true, false, 3, {6, 7}, 7, 6, 3, 7, 4},
      {5, true, true, false, 31, {6, 7}, 7, 6, 31, 7, 4},  // no destination: still an entry
      {5, false, false, false, 3, {NO_TAG, NO_TAG}, 5, -1, 0, -1, 0},
      {5, true, true, true, 3, {NO_TAG, NO_TAG}, 5, -1, 0, -1, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "tail " << int(r.tail) << " valid " << r.v1 << r.v2 << " stall "
                                    << r.stall);
    this->rob = reorder_buffer<TestFixture::config>{};
    this->empty_at_tail(r.tail);
    rob_cycle in;
    in.dispatch.dispatch_1 = slot(r.d1);
    in.dispatch.dispatch_1.valid = r.v1;
    in.dispatch.dispatch_2 = slot(4);
    in.dispatch.dispatch_2.valid = r.v2;
    in.dispatch.dispatch_stall = r.stall;
    const auto n = this->step(in);
    EXPECT_FALSE(n.rob_full);
    EXPECT_EQ(n.tags, r.tags);
    EXPECT_EQ(this->rob.tail(), r.next_tail);
    EXPECT_EQ(this->count(state::WAITING), unsigned(r.entry_a >= 0) + unsigned(r.entry_b >= 0));
    if (r.entry_a >= 0) {
      EXPECT_EQ(this->rob.entry(r.entry_a).register_out(), r.reg_a);
    }
    if (r.entry_b >= 0) {
      EXPECT_EQ(this->rob.entry(r.entry_b).register_out(), r.reg_b);
    }
    EXPECT_EQ(this->rob.head(), this->up(r.tail));
  }
}

TYPED_TEST(ReorderBuffer, FullMeansFewerThanTwoFreeAfterTheTail) {
  constexpr unsigned N = TestFixture::entries;
  rob_cycle one;
  one.dispatch.dispatch_1 = slot(1);
  for (unsigned k = 0; k < N - 2; ++k) {
    const auto n = this->step(one);
    ASSERT_FALSE(n.rob_full) << k << " occupied";
  }
  // N-2 occupied: room for two.
  EXPECT_FALSE(this->step(rob_cycle{}).rob_full);

  {
    // One more: a single free entry is not room for two.
    auto saved = this->rob;
    this->step(one);
    EXPECT_TRUE(this->step(rob_cycle{}).rob_full);
    this->rob = saved;
  }
  // A double dispatch fills every entry; tail+1 is then the head.
  rob_cycle two = one;
  two.dispatch.dispatch_2 = slot(2);
  this->step(two);
  EXPECT_EQ(this->count(state::WAITING), N);
  EXPECT_EQ(this->rob.tail(), N - 1);
  EXPECT_EQ(this->rob.head(), 0);

  // Complete the two oldest; they retire together, but count as free only
  // from the cycle after.
  rob_cycle c;
  c.completion.cdb_1 = cdb(0, 10);
  c.completion.cdb_2 = cdb(1, 11);
  EXPECT_TRUE(this->step(c).rob_full);
  const auto retiring = this->step(rob_cycle{});
  EXPECT_EQ(retiring.retire.slot_1.retire_tag, 0);
  EXPECT_EQ(retiring.retire.slot_2.retire_tag, 1);
  EXPECT_TRUE(retiring.rob_full);
  EXPECT_FALSE(this->step(rob_cycle{}).rob_full);
}

// The full test looks at the two entries after the tail, each on its own.
TYPED_TEST(ReorderBuffer, FullLooksAtBothEntriesAfterTheTail) {
  constexpr core_config C = TestFixture::config;
  const typename TestFixture::registers none{};
  struct row {
    typename TestFixture::registers first, second;
    bool full;
  };
  const row rows[] = {
      {none, none, false},         {waiting<C>(1), none, true}, {done<C>(1, 1), none, true},
      {none, waiting<C>(1), true}, {none, done<C>(1, 1), true},
  };
  const unsigned t = TestFixture::entries - 1;  // entries 0 and 1 follow it
  for (const row& r : rows) {
    this->rob.set_pointers(static_cast<uint8_t>(t), static_cast<uint8_t>(t));
    this->rob.set_entry(0, r.first);
    this->rob.set_entry(1, r.second);
    EXPECT_EQ(this->rob.rob_full(), r.full);
  }
}

TYPED_TEST(ReorderBuffer, RetireRule) {
  constexpr unsigned N = TestFixture::entries;
  constexpr core_config C = TestFixture::config;
  using regs = typename TestFixture::registers;
  const regs none{};
  const regs wait = waiting<C>(8);
  const regs alu = done<C>(1, 0x100, BR_NONE, false, 1);
  const regs alu2 = done<C>(2, 0x200, BR_NONE, false, 2);
  const regs taken = done<C>(3, 0x300, BR_TAKEN, false, 3);
  const regs not_taken = done<C>(3, 0x300, BR_NOT_TAKEN, false, 3);
  const regs wrong = done<C>(31, 0x400, BR_TAKEN, true, 4);
  const regs halt = done<C>(31, 0, BR_HALT, false, 5);
  struct row {
    const char* what;
    regs head, next;
    bool valid_1, valid_2;
  };
  const row rows[] = {
      {"empty buffer", none, none, false, false},
      {"waiting head blocks a completed successor", wait, alu2, false, false},
      {"two completed non-branches", alu, alu2, true, true},
      {"completed head, waiting successor", alu, wait, true, false},
      {"taken branch at the head retires alone", taken, alu2, true, false},
      {"not-taken branch at the head retires alone", not_taken, alu2, true, false},
      {"branch behind a non-branch retires with it", alu, taken, true, true},
      {"mispredicted branch behind the head waits", alu, wrong, true, false},
      {"HALT behind the head waits", alu, halt, true, false},
      {"mispredicted branch at the head retires alone", wrong, alu2, true, false},
      {"HALT at the head retires alone", halt, alu2, true, false},
  };
  const unsigned h = 6;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    this->rob = reorder_buffer<C>{};
    const bool occupied = r.head.state_out != state::FREE;
    this->rob.set_pointers(static_cast<uint8_t>(h), occupied ? this->up(h, 2) : static_cast<uint8_t>(h - 1));
    this->rob.set_entry(h, r.head);
    this->rob.set_entry(this->up(h), r.next);
    if (occupied) this->rob.set_entry(this->up(h, 2), alu);  // a third that never retires with them
    const auto n = this->step(rob_cycle{});

    rob_retire_slot s1, s2;
    if (r.valid_1) s1 = {r.head.register_out, static_cast<rob_tag>(h), r.head.value, r.head.payload_out};
    if (r.valid_2) s2 = {r.next.register_out, this->up(h), r.next.value, r.next.payload_out};
    EXPECT_EQ(n.retire.slot_1, s1);
    EXPECT_EQ(n.retire.slot_2, s2);
    EXPECT_FALSE(n.retire.slot_2.payload.mispredict);
    EXPECT_NE(n.retire.slot_2.payload.branch_result, BR_HALT);

    if (r.head.payload_out.branch_result == BR_HALT) {
      // A retired HALT empties the buffer at its edge.
      this->expect_empty_after_reset();
      continue;
    }
    EXPECT_EQ(this->rob.head(), this->up(h, unsigned(r.valid_1) + unsigned(r.valid_2)));
    EXPECT_EQ(this->rob.entry(h).state(), r.valid_1 ? regs{} : r.head);
    EXPECT_EQ(this->rob.entry(this->up(h)).state(), r.valid_2 ? regs{} : r.next);
    if (occupied) {
      EXPECT_EQ(this->rob.entry(this->up(h, 2)).state(), alu);
    }
  }
  (void)N;
}

// A retiring entry's value reaches its slot through the entry's bypass, so a
// completion bus naming it in the same cycle shows on the slot.
TYPED_TEST(ReorderBuffer, RetireValueComesThroughTheBypass) {
  constexpr core_config C = TestFixture::config;
  this->rob.set_pointers(4, 6);
  this->rob.set_entry(4, done<C>(1, 0x10));
  this->rob.set_entry(5, done<C>(2, 0x20));
  this->rob.set_entry(6, waiting<C>(3));
  rob_cycle in;
  in.completion.cdb_1 = cdb(5, 0x55);
  in.completion.cdb_2 = cdb(4, 0x44);
  const auto n = this->step(in);
  EXPECT_EQ(n.retire.slot_1.retire_value, 0x44u);
  EXPECT_EQ(n.retire.slot_2.retire_value, 0x55u);
}

TYPED_TEST(ReorderBuffer, HeadWraps) {
  constexpr unsigned N = TestFixture::entries;
  constexpr core_config C = TestFixture::config;
  struct row {
    unsigned head;
    bool two;
    rob_tag tag_1, tag_2;
    unsigned next_head;
  };
  const row rows[] = {
      {N - 1, true, rob_tag(N - 1), 0, 1},
      {N - 2, true, rob_tag(N - 2), rob_tag(N - 1), 0},
      {N - 1, false, rob_tag(N - 1), NO_TAG, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "head " << r.head << " two " << r.two);
    this->rob = reorder_buffer<C>{};
    this->rob.set_pointers(static_cast<uint8_t>(r.head), this->up(r.head, 2));
    this->rob.set_entry(r.head, done<C>(1, 1));
    this->rob.set_entry(this->up(r.head), r.two ? done<C>(2, 2) : waiting<C>(2));
    this->rob.set_entry(this->up(r.head, 2), waiting<C>(3));
    const auto n = this->step(rob_cycle{});
    EXPECT_EQ(n.retire.slot_1.retire_tag, r.tag_1);
    EXPECT_EQ(n.retire.slot_2.retire_tag, r.tag_2);
    EXPECT_EQ(this->rob.head(), r.next_head);
  }
}

// Three laps of the buffer, two in and two out a cycle: every tag retires
// once, in order, with its own register and value.
TYPED_TEST(ReorderBuffer, StreamWrapsHeadAndTail) {
  constexpr unsigned N = TestFixture::entries;
  const unsigned total = 3 * N + 2;
  std::vector<rob_tag> retired;
  std::vector<uint64_t> values;
  rob_tag last_1 = NO_TAG, last_2 = NO_TAG;
  unsigned sent = 0;
  for (unsigned cyc = 0; cyc < total + 8; ++cyc) {
    rob_cycle in;
    // Complete what dispatched the cycle before.
    if (last_1 != NO_TAG) in.completion.cdb_1 = cdb(last_1, 0x5000 + last_1);
    if (last_2 != NO_TAG && last_2 != last_1) in.completion.cdb_2 = cdb(last_2, 0x5000 + last_2);
    const bool more = sent < total;
    if (more) {
      in.dispatch.dispatch_1 = slot(static_cast<uint8_t>(sent % 31));
      in.dispatch.dispatch_2 = slot(static_cast<uint8_t>((sent + 1) % 31));
    }
    const auto n = this->cycle(in);
    ASSERT_FALSE(n.rob_full);
    last_1 = n.tags.dispatch_tag_1;
    last_2 = n.tags.dispatch_tag_2;
    if (more) sent += 2;
    for (const rob_retire_slot& s : {n.retire.slot_1, n.retire.slot_2}) {
      if (s.retire_tag == NO_TAG) continue;
      const unsigned k = static_cast<unsigned>(retired.size());
      EXPECT_EQ(s.retire_tag, k % N);
      EXPECT_EQ(s.retire_reg, k % 31);
      EXPECT_EQ(s.retire_value, 0x5000u + k % N);
      EXPECT_EQ(s.payload.NPC, 0x1000u + 4 * (k % N));
      retired.push_back(s.retire_tag);
    }
  }
  EXPECT_EQ(retired.size(), total);
  EXPECT_EQ(this->count(state::FREE), N);
}

TYPED_TEST(ReorderBuffer, CompletionByTag) {
  // Four in flight: entries 0..3.
  rob_cycle in;
  in.dispatch.dispatch_1 = slot(1);
  in.dispatch.dispatch_2 = slot(2);
  this->step(in);
  in.dispatch.dispatch_1 = slot(3);
  in.dispatch.dispatch_2 = slot(4);
  this->step(in);

  rob_cycle c;
  c.completion.cdb_1 = cdb(2, 0x22, BR_TAKEN);
  c.completion.cdb_2 = cdb(1, 0x11);
  this->step(c);
  EXPECT_EQ(this->rob.entry(0).state_out(), state::WAITING);
  EXPECT_EQ(this->rob.entry(1).state(), done<TestFixture::config>(2, 0x11, BR_NONE, false, 1));
  EXPECT_EQ(this->rob.entry(2).state(), done<TestFixture::config>(3, 0x22, BR_TAKEN, false, 2));
  EXPECT_EQ(this->rob.entry(3).state_out(), state::WAITING);

  // Both lanes name entry 3: lane 1 is taken.
  c.completion.cdb_1 = cdb(3, 0x33);
  c.completion.cdb_2 = cdb(3, 0x99);
  c.completion.cdb_2.payload.NPC = 0xbad;
  this->step(c);
  EXPECT_EQ(this->rob.entry(3).state(), done<TestFixture::config>(4, 0x33, BR_NONE, false, 3));

  // Nothing retires behind the waiting head; once it completes, 0 and 1
  // retire, then the taken branch 2 (which keeps 3 behind it), then 3.
  const auto blocked = this->step(rob_cycle{});
  EXPECT_EQ(blocked.retire, rob_retire_slots{});
  rob_cycle h;
  h.completion.cdb_1 = cdb(0, 0x10);
  EXPECT_EQ(this->step(h).retire, rob_retire_slots{});  // completes now, retires from the next cycle
  const auto r1 = this->step(rob_cycle{});
  EXPECT_EQ(r1.retire.slot_1.retire_tag, 0);
  EXPECT_EQ(r1.retire.slot_1.retire_value, 0x10u);
  EXPECT_EQ(r1.retire.slot_2.retire_tag, 1);
  EXPECT_EQ(r1.retire.slot_2.retire_reg, 2);
  const auto r2 = this->step(rob_cycle{});
  EXPECT_EQ(r2.retire.slot_1.retire_tag, 2);
  EXPECT_EQ(r2.retire.slot_1.payload.branch_result, BR_TAKEN);
  EXPECT_EQ(r2.retire.slot_1.payload.CPC, 0x8002u);
  EXPECT_EQ(r2.retire.slot_2.retire_tag, NO_TAG);
  const auto r3 = this->step(rob_cycle{});
  EXPECT_EQ(r3.retire.slot_1.retire_tag, 3);
  EXPECT_EQ(r3.retire.slot_1.retire_value, 0x33u);
  EXPECT_EQ(this->count(state::FREE), TestFixture::entries);
}

TYPED_TEST(ReorderBuffer, MispredictOnSlot1EmptiesTheBuffer) {
  constexpr core_config C = TestFixture::config;
  constexpr unsigned N = TestFixture::entries;
  const unsigned h = N - 2;  // across the wrap
  this->rob.set_pointers(static_cast<uint8_t>(h), this->up(h, 3));
  this->rob.set_entry(h, done<C>(1, 0x100));
  this->rob.set_entry(this->up(h), done<C>(2, 0x200, BR_NOT_TAKEN, true, 9));
  this->rob.set_entry(this->up(h, 2), done<C>(3, 0x300));
  this->rob.set_entry(this->up(h, 3), waiting<C>(4));

  // The mispredicted branch does not retire behind the head.
  const auto first = this->cycle(rob_cycle{});
  EXPECT_EQ(first.retire.slot_1.retire_tag, h);
  EXPECT_EQ(first.retire.slot_2.retire_tag, NO_TAG);

  // Alone on slot 1; its younger completed successor stays off slot 2; the
  // flush drops a dispatch and a completion of the same cycle.
  rob_cycle in;
  in.dispatch.dispatch_1 = slot(5);
  in.dispatch.dispatch_2 = slot(6);
  in.completion.cdb_1 = cdb(this->up(h, 3), 0x400);
  const auto flush = this->cycle(in);
  EXPECT_EQ(
      flush.retire.slot_1,
      (rob_retire_slot{2, this->up(h), 0x200, {0x1000 + 4 * 9, 0x8000 + 9, 9 & 7, BR_NOT_TAKEN, true}}));
  EXPECT_EQ(flush.retire.slot_2, rob_retire_slot{});
  this->expect_empty_after_reset();

  EXPECT_EQ(this->cycle(rob_cycle{}).retire, rob_retire_slots{});
  in.completion.cdb_1 = cdb_packet{};
  EXPECT_EQ(this->cycle(in).tags, (rob_dispatch_tags{0, 1}));
}

// Nothing younger than a HALT retires, in the HALT's cycle or after it. The
// buffer alone (reset held low) and as the top level wires it (reset follows
// halted from the edge after the HALT).
TYPED_TEST(ReorderBuffer, NothingYoungerThanAHaltRetires) {
  constexpr core_config C = TestFixture::config;
  for (const bool wired : {false, true}) {
    for (const bool behind : {false, true}) {
      SCOPED_TRACE(testing::Message() << (wired ? "top-level wiring" : "buffer alone")
                                      << (behind ? ", HALT behind a non-branch" : ", HALT at the head"));
      this->rob = reorder_buffer<C>{};
      this->halted = false;
      const unsigned h = 3;
      unsigned k = h;
      if (behind) this->rob.set_entry(k++, done<C>(1, 0x100));
      const unsigned halt_at = k;
      this->rob.set_entry(k++, done<C>(31, 0, BR_HALT));
      this->rob.set_entry(k++, done<C>(2, 0x200));
      this->rob.set_entry(k++, done<C>(3, 0x300));
      this->rob.set_entry(k, waiting<C>(4));
      this->rob.set_pointers(static_cast<uint8_t>(h), static_cast<uint8_t>(k));
      auto run = [&](const rob_cycle& in) { return wired ? this->cycle(in) : this->step(in); };

      if (behind) {
        const auto n = run(rob_cycle{});
        EXPECT_EQ(n.retire.slot_1.retire_tag, h);
        EXPECT_EQ(n.retire.slot_2.retire_tag, NO_TAG);
      }
      rob_cycle in;
      in.completion.cdb_1 = cdb(static_cast<rob_tag>(k), 0x400);  // the waiting one completes meanwhile
      const auto at_halt = run(in);
      EXPECT_EQ(at_halt.retire.slot_1.retire_tag, halt_at);
      EXPECT_EQ(at_halt.retire.slot_1.payload.branch_result, BR_HALT);
      EXPECT_EQ(at_halt.retire.slot_2, rob_retire_slot{});
      for (int after = 0; after < 3; ++after) {
        const auto n = run(rob_cycle{});
        EXPECT_EQ(n.retire, rob_retire_slots{}) << after << " cycles after the HALT's";
      }
      this->expect_empty_after_reset();
    }
  }
}

TYPED_TEST(ReorderBuffer, ReadPortsSelectByIndexWithBypass) {
  constexpr core_config C = TestFixture::config;
  constexpr unsigned N = TestFixture::entries;
  // Tail at 9, so entries 10 and 11 are where dispatch goes; every other
  // entry holds a completed result 0x1000 + i.
  const uint8_t t = 9;
  for (unsigned i = 0; i < N; ++i)
    if (i != 10u && i != 11u) this->rob.set_entry(i, done<C>(1, 0x1000 + i));
  this->rob.set_pointers(12, t);
  const uint64_t no_tag_value = N == 64 ? 0x1000 + 63 : 0;  // NO_TAG reads index 63
  const uint8_t top = N - 1;

  struct row {
    const char* what;
    rob_tag tags[4];
    bool dispatch;
    cdb_packet cdb_1, cdb_2;
    uint64_t values[4];
  };
  const row rows[] = {
      // clang-format off
      {"plain reads", {5, 0, top, 7}, false, {}, {}, {0x1005, 0x1000, 0x1000u + top, 0x1007}},
      {"tag_ready and bit 7 ignored", {0x45, 0x80 | 5, 0xC0 | top, 5}, false, {}, {},
       {0x1005, 0x1005, 0x1000u + top, 0x1005}},
      {"NO_TAG and index 63", {NO_TAG, 0x3F, 1, 2}, false, {}, {},
       {no_tag_value, no_tag_value, 0x1001, 0x1002}},
      {"completing value bypasses", {5, 6, 5, 7}, false, cdb(5, 0xAA), cdb(6, 0xBB),
       {0xAA, 0xBB, 0xAA, 0x1007}},
      {"lane 1 wins", {5, 5, 6, 6}, false, cdb(5, 0xAA), cdb(5, 0xBB), {0xAA, 0xAA, 0x1006, 0x1006}},
      // Entries being allocated do not take a completion: they show what they hold.
      {"no bypass into an entry being allocated", {10, 11, 12, 10}, true, cdb(10, 0xCC), cdb(11, 0xDD),
       {0, 0, 0x100C, 0}},
      {"bypass into a free entry otherwise", {10, 11, 12, 10}, false, cdb(10, 0xCC), cdb(11, 0xDD),
       {0xCC, 0xDD, 0x100C, 0xCC}},
      // clang-format on
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    rob_cycle in;
    in.dispatch.dispatch_1 = slot(1, r.tags[0], r.tags[1]);
    in.dispatch.dispatch_2 = slot(2, r.tags[2], r.tags[3]);
    in.dispatch.dispatch_stall = !r.dispatch;
    in.completion.cdb_1 = r.cdb_1;
    in.completion.cdb_2 = r.cdb_2;
    const rob_read_values v = this->settle(in).reads;
    EXPECT_EQ(v.rob_inst1_taga_value, r.values[0]);
    EXPECT_EQ(v.rob_inst1_tagb_value, r.values[1]);
    EXPECT_EQ(v.rob_inst2_taga_value, r.values[2]);
    EXPECT_EQ(v.rob_inst2_tagb_value, r.values[3]);
  }
}

// A producer's result is on the ports from its completion cycle until it
// retires; after that the port shows the cleared entry.
TYPED_TEST(ReorderBuffer, ReadPortFollowsAProducerUntilRetirement) {
  rob_cycle in;
  in.dispatch.dispatch_1 = slot(1);
  in.dispatch.dispatch_2 = slot(2);
  this->step(in);  // entries 0 and 1

  rob_cycle rd;
  rd.dispatch.dispatch_1 = slot(3, 1, 0x40 | 1);
  rd.dispatch.dispatch_stall = true;
  rd.completion.cdb_2 = cdb(1, 0x77);
  EXPECT_EQ(this->step(rd).reads.rob_inst1_taga_value, 0x77u);  // through the bypass
  rd.completion.cdb_2 = cdb_packet{};
  for (int k = 0; k < 2; ++k) {
    const auto n = this->step(rd);  // head 0 still waiting: entry 1 stays
    EXPECT_EQ(n.reads.rob_inst1_taga_value, 0x77u);
    EXPECT_EQ(n.reads.rob_inst1_tagb_value, 0x77u);
  }
  rd.completion.cdb_1 = cdb(0, 0x66);
  this->step(rd);
  rd.completion.cdb_1 = cdb_packet{};
  const auto retire = this->step(rd);
  EXPECT_EQ(retire.retire.slot_2.retire_value, 0x77u);
  EXPECT_EQ(retire.reads.rob_inst1_taga_value, 0x77u);
  EXPECT_EQ(this->step(rd).reads.rob_inst1_taga_value, 0u);
}

// The edge the core runs clocks only the entries that can change; on random
// traffic (random states too, consistent or not) it must leave every entry
// (as state() shows it) and both pointers as the per-entry edge does, and
// the retire slots settled in place over the last cycle's must be the plain
// buffer's. The read ports, which work out the buses' bypass once for all
// four, and each port read alone must show each entry's own.
TYPED_TEST(ReorderBuffer, EdgeOfTheChangingEntriesMatchesThePerEntryEdge) {
  constexpr core_config C = TestFixture::config;
  constexpr unsigned N = TestFixture::entries;
  using regs = typename TestFixture::registers;
  std::mt19937 rng(20251219);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  reorder_buffer<C> fast, plain;
  rob_retire_slots held{};
  for (int cycle = 0; cycle < 40000; ++cycle) {
    if (cycle % 1000 == 0) {
      // A hand-set state: random pointers, entries of every kind.
      const auto head = static_cast<uint8_t>(pick(N)), tail = static_cast<uint8_t>(pick(N));
      fast.set_pointers(head, tail);
      plain.set_pointers(head, tail);
      for (unsigned i = 0; i < N; ++i) {
        const unsigned kind = pick(4);
        const auto reg = static_cast<uint8_t>(pick(32));
        const uint8_t br = pick(8) == 0 ? static_cast<uint8_t>(pick(4)) : BR_NONE;
        const regs r = kind == 0   ? regs{}
                       : kind == 1 ? waiting<C>(reg)
                                   : done<C>(reg, rng(), br, pick(16) == 0, static_cast<uint8_t>(i));
        fast.set_entry(i, r);
        plain.set_entry(i, r);
      }
    }
    rob_cycle in;
    in.reset = pick(300) == 0;
    in.dispatch.dispatch_stall = pick(5) == 0;
    in.dispatch.dispatch_1 = {.valid = pick(4) != 0, .dest_reg = static_cast<uint8_t>(pick(32))};
    in.dispatch.dispatch_2 = {.valid = pick(4) != 0, .dest_reg = static_cast<uint8_t>(pick(32))};
    // Mostly waiting entries complete; sometimes a bus names any entry, an
    // index with the upper tag bits set, or nothing.
    auto bus = [&]() {
      rob_tag t = NO_TAG;
      const unsigned k = pick(10);
      if (k < 6) {
        const unsigned start = pick(N);
        for (unsigned j = 0; j < N; ++j) {
          const unsigned i = (start + j) % N;
          if (fast.entry(i).state_out() == state::WAITING) {
            t = static_cast<rob_tag>(i);
            break;
          }
        }
      } else if (k < 8) {
        t = static_cast<rob_tag>(pick(N));
      } else if (k == 8) {
        t = static_cast<rob_tag>(pick(N) | (pick(2) ? 0x40 : 0x80));
      }
      const uint8_t br = pick(6) == 0 ? static_cast<uint8_t>(pick(3)) : pick(200) == 0 ? BR_HALT : BR_NONE;
      return cdb(t, rng(), br, br != BR_NONE && pick(8) == 0);
    };
    in.completion.cdb_1 = bus();
    in.completion.cdb_2 = pick(6) == 0 ? in.completion.cdb_1 : bus();
    // Source tags on the read ports: any byte, or the index a bus or a
    // dispatch slot names (with the upper bits as the map table sets them).
    const uint8_t tail = plain.tail();
    auto source = [&]() {
      const unsigned k = pick(5);
      const unsigned upper = pick(2) ? 0x40 : 0;
      if (k == 0) return static_cast<rob_tag>(pick(256));
      if (k == 1) return static_cast<rob_tag>((in.completion.cdb_1.tag & 0x3F) | upper);
      if (k == 2) return static_cast<rob_tag>((in.completion.cdb_2.tag & 0x3F) | upper);
      return static_cast<rob_tag>(((tail + k - 2) % N) | upper);  // the entries after the tail
    };
    in.dispatch.dispatch_1.taga = source();
    in.dispatch.dispatch_1.tagb = source();
    in.dispatch.dispatch_2.taga = source();
    in.dispatch.dispatch_2.tagb = source();
    // The read ports against each entry's own bypass, with its own alloc.
    const bool en_1 = in.dispatch.dispatch_1.valid && !in.dispatch.dispatch_stall;
    const bool en_2 = in.dispatch.dispatch_2.valid && !in.dispatch.dispatch_stall;
    auto port = [&](rob_tag t) -> uint64_t {
      const auto i = static_cast<uint8_t>(t & 0x3F);
      if (i >= N) return 0;
      const bool alloc = ((en_1 || en_2) && i == (tail + 1) % N) || (en_1 && en_2 && i == (tail + 2) % N);
      return plain.entry(i).value_bypass(
          {.alloc = alloc, .entry_index = i, .cdb_1 = in.completion.cdb_1, .cdb_2 = in.completion.cdb_2});
    };
    const rob_read_values reads =
        fast.read_values(in.dispatch, fast.dispatch_tags(in.dispatch), buses_of(in));
    const rob_read_values expected{port(in.dispatch.dispatch_1.taga), port(in.dispatch.dispatch_1.tagb),
                                   port(in.dispatch.dispatch_2.taga), port(in.dispatch.dispatch_2.tagb)};
    ASSERT_EQ(reads, expected) << "cycle " << cycle;
    const rob_dispatch_tags tags = fast.dispatch_tags(in.dispatch);
    ASSERT_EQ(fast.read_value(in.dispatch.dispatch_1.taga, tags, buses_of(in)),
              expected.rob_inst1_taga_value);
    ASSERT_EQ(fast.read_value(in.dispatch.dispatch_1.tagb, tags, buses_of(in)),
              expected.rob_inst1_tagb_value);
    ASSERT_EQ(fast.read_value(in.dispatch.dispatch_2.taga, tags, buses_of(in)),
              expected.rob_inst2_taga_value);
    ASSERT_EQ(fast.read_value(in.dispatch.dispatch_2.tagb, tags, buses_of(in)),
              expected.rob_inst2_tagb_value);
    // The retire slots settled in place over the last cycle's.
    fast.settle_retire_slots(held, buses_of(in));
    ASSERT_EQ(held, plain.retire_slots(buses_of(in))) << "cycle " << cycle;
    fast.rising_edge_changing(inputs_of(in), buses_of(in), held, fast.dispatch_tags(in.dispatch));
    plain.rising_edge(inputs_of(in), buses_of(in));
    ASSERT_EQ(fast.head(), plain.head()) << "cycle " << cycle;
    ASSERT_EQ(fast.tail(), plain.tail()) << "cycle " << cycle;
    for (unsigned i = 0; i < N; ++i)
      ASSERT_EQ(fast.entry(i).state(), plain.entry(i).state()) << "cycle " << cycle << ", entry " << i;
  }
}
