// Load/store queue, driven through its ports against the real memory model:
// per cycle the head side (squash, retire lanes) gives the bus request, the
// memory answers it at the falling edge, the head side with the answer gives
// the status outputs and the load result, and the edge takes both sides.
#include "core/LSQ.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "testbench/mem.h"

namespace {

using namespace coresim;
using namespace coresim::ooo;

template <core_config C = reference_config>
struct bench {
  using queue = LSQ<C>;
  queue q;
  mem<> memory;

  // This cycle's inputs; cleared after each cycle.
  bool squash = false;
  rob_tag retire_1 = NO_TAG, retire_2 = NO_TAG;
  std::array<lsq_dispatch_lane, 2> dispatch{};
  std::array<ex_mem_lane, 2> exec{};

  // What the last cycle showed.
  LSQ_request req{};
  mem_reply reply{};
  LSQ_outputs out{};

  // One cycle: request, falling edge, outputs, rising edge.
  void cycle() {
    LSQ_head_inputs head{.reset = false, .lsq_squash = squash, .retire = {{{retire_1}, {retire_2}}}};
    req = q.lsq_mem_request(head);
    memory.falling_edge({req.lsq_mem_command, req.lsq_mem_addr, req.lsq_mem_data});
    reply = memory.reply();
    head.mem = reply;
    out = q.outputs(head);
    EXPECT_EQ(req, q.lsq_mem_request(head)) << "the request does not depend on the reply";
    q.rising_edge_changing({.head = head, .lane = {.dispatch = dispatch}}, {exec[0], exec[1]});
    retire_1 = retire_2 = NO_TAG;
    dispatch = {};
    exec = {};
  }
  void cycles(int n) {
    for (int k = 0; k < n; ++k) cycle();
  }

  // Lane helpers.
  static lsq_dispatch_lane load(rob_tag t) { return {t, true, false, true}; }
  static lsq_dispatch_lane store(rob_tag t) { return {t, false, true, true}; }
  static lsq_dispatch_lane alu(rob_tag t) { return {t, false, false, true}; }
  static ex_mem_lane executes(rob_tag t, uint64_t addr, uint64_t data = 0, uint64_t npc = 0) {
    return {.valid = true, .tag = t, .data = data, .address = addr, .NPC = npc};
  }

  // A store allocated, executed and committed over three cycles.
  void committed_store(rob_tag t, uint64_t addr, uint64_t data) {
    dispatch[0] = store(t);
    cycle();
    exec[0] = executes(t, addr, data);
    cycle();
    retire_1 = t;
    cycle();
  }

  const auto& entry(unsigned k) const { return q.entry_at(k).state(); }
  auto pointers() const { return q.state(); }
};

// ------------------------------------------------------------- allocation
TEST(LSQAllocation, LanesTakeTheEntriesAfterTheTailInProgramOrder) {
  using B = bench<>;
  struct row {
    const char* name;
    uint8_t tail;
    lsq_dispatch_lane lane_1, lane_2;
    std::vector<std::pair<unsigned, rob_tag>> written;  // entry, tag
    uint8_t tail_after;
  };
  const row rows[] = {
      {"lane 1 alone", 0, B::load(3), {}, {{1, 3}}, 1},
      {"lane 2 alone", 0, {}, B::store(4), {{1, 4}}, 1},
      {"both lanes", 0, B::load(3), B::store(4), {{1, 3}, {2, 4}}, 2},
      {"ALU on lane 1, load on lane 2", 0, B::alu(3), B::load(4), {{1, 4}}, 1},
      {"ALU on both", 0, B::alu(3), B::alu(4), {}, 0},
      {"invalid lanes carrying loads", 0, {3, true, false, false}, {4, true, false, false}, {}, 0},
      {"wrap from 31", 31, B::load(3), B::store(4), {{0, 3}, {1, 4}}, 1},
      {"wrap from 30", 30, B::load(3), B::store(4), {{31, 3}, {0, 4}}, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    B b;
    const uint8_t head = static_cast<uint8_t>((r.tail + 1) % 32);
    b.q.set_state({.LSQ_head = head, .LSQ_tail = r.tail, .clear_tail = r.tail});
    b.dispatch = {r.lane_1, r.lane_2};
    b.cycle();
    EXPECT_EQ(b.pointers().LSQ_tail, r.tail_after);
    unsigned valid = 0;
    for (unsigned k = 0; k < 32; ++k) valid += b.entry(k).valid;
    EXPECT_EQ(valid, r.written.size());
    for (const auto& [k, tag] : r.written) {
      EXPECT_TRUE(b.entry(k).valid) << k;
      EXPECT_EQ(b.entry(k).stored_tag, tag) << k;
      EXPECT_EQ(b.entry(k).read, tag == 3 ? r.lane_1.rd_mem : r.lane_2.rd_mem) << k;
      EXPECT_FALSE(b.entry(k).complete);
    }
  }
}

TEST(LSQAllocation, CaptureAndCommitInTheAllocationCycle) {
  bench<> b;
  b.dispatch[0] = bench<>::store(5);
  b.exec[1] = bench<>::executes(5, 0x40, 0x99);
  b.retire_2 = 5;
  b.exec[0] = bench<>::executes(6, 0x48, 0x11);  // another tag: no effect
  b.cycle();
  const auto& e = b.entry(1);
  EXPECT_TRUE(e.valid && e.complete && e.ROB_head_met);
  EXPECT_EQ(e.stored_address, 0x40u);
  EXPECT_EQ(e.stored_value, 0x99u);
  b.cycle();
  EXPECT_EQ(b.req.lsq_mem_command, BUS_STORE);
  EXPECT_NE(b.reply.mem_response, 0);
  EXPECT_EQ(b.memory.unified_memory[0x40 / 8], 0x99u);
}

TEST(LSQAllocation, CaptureAndCommitNeedAMatchingValidLane) {
  bench<> b;
  b.dispatch[0] = bench<>::store(5);
  b.cycle();
  b.exec[0] = {.valid = false, .tag = 5, .data = 1, .address = 0x40};  // not valid
  b.retire_1 = 5;                                                      // not complete: not remembered
  b.cycle();
  EXPECT_FALSE(b.entry(1).complete);
  b.exec[0] = bench<>::executes(5, 0x40, 1);
  b.exec[1] = bench<>::executes(5, 0x48, 2);  // lane 1 wins
  b.cycle();
  EXPECT_TRUE(b.entry(1).complete);
  EXPECT_FALSE(b.entry(1).ROB_head_met);
  EXPECT_EQ(b.entry(1).stored_address, 0x40u);
  b.retire_1 = NO_TAG;
  b.cycles(3);
  EXPECT_EQ(b.req.lsq_mem_command, BUS_IDLE) << "a store that is not committed waits";
  EXPECT_FALSE(b.out.lsq_fetch_stall);
}

// ----------------------------------------------------------- memory side
TEST(LSQMemory, ALoadGoesAsSoonAsItsAddressIsKnownAndReturnsInLaneTwo) {
  bench<> b;
  b.memory.unified_memory[0x100 / 8] = 0xfeed;
  b.dispatch[1] = bench<>::load(7);
  b.cycle();
  b.exec[0] = bench<>::executes(7, 0x100, 0, 0x24);
  b.cycle();
  // Cycle 0: the request; 1-3: waiting; 4: the return. Never committed.
  std::vector<uint8_t> commands;
  std::vector<bool> stalls;
  for (int k = 0; k < 5; ++k) {
    b.cycle();
    commands.push_back(b.req.lsq_mem_command);
    stalls.push_back(b.out.lsq_fetch_stall);
    EXPECT_EQ(b.out.load_result.valid, k == 4) << k;
  }
  EXPECT_EQ(commands, (std::vector<uint8_t>{BUS_LOAD, BUS_IDLE, BUS_IDLE, BUS_IDLE, BUS_IDLE}));
  EXPECT_EQ(stalls, (std::vector<bool>{true, true, true, true, false}));
  EXPECT_EQ(b.out.load_result.tag, 7);
  EXPECT_EQ(b.out.load_result.value, 0xfeedu);
  EXPECT_EQ(b.out.load_result.NPC, 0x24u) << "the load's own next PC";
  EXPECT_TRUE(b.out.lsq_empty == false);
  b.cycle();
  EXPECT_TRUE(b.out.lsq_empty);
  EXPECT_EQ(b.pointers().mem_waiting_tag, 0);
}

TEST(LSQMemory, OneOperationAtATimeInProgramOrder) {
  // A load, a load, a committed store: the second load asks in the cycle
  // after the first returned, the store after the second returned.
  bench<> b;
  b.dispatch = {bench<>::load(1), bench<>::load(2)};
  b.cycle();
  b.dispatch[0] = bench<>::store(3);
  b.exec = {bench<>::executes(1, 0x100), bench<>::executes(2, 0x108)};
  b.cycle();
  b.exec[0] = bench<>::executes(3, 0x110, 0x33);
  std::vector<uint8_t> commands;
  for (int k = 0; k < 14; ++k) {
    if (k == 1) b.retire_1 = 3;
    b.cycle();
    commands.push_back(b.req.lsq_mem_command);
  }
  const uint8_t I = BUS_IDLE, L = BUS_LOAD, S = BUS_STORE;
  EXPECT_EQ(commands, (std::vector<uint8_t>{L, I, I, I, I, L, I, I, I, I, S, I, I, I}));
  EXPECT_EQ(b.memory.unified_memory[0x110 / 8], 0x33u);
  EXPECT_TRUE(b.out.lsq_empty);
}

TEST(LSQMemory, RejectedRequestsRepeatWithTheFetchStall) {
  // Memory refuses an address that is not a multiple of 8: the store is
  // asked again every cycle and the fetch stall stays up; an instruction
  // cache fill returning meanwhile is ignored.
  bench<> b;
  b.committed_store(4, 0x204, 0x1);
  for (int k = 0; k < 6; ++k) {
    b.cycle();
    EXPECT_EQ(b.req.lsq_mem_command, BUS_STORE);
    EXPECT_EQ(b.reply.mem_response, 0);
    EXPECT_TRUE(b.out.lsq_fetch_stall);
  }
  EXPECT_FALSE(b.out.lsq_empty);
  EXPECT_EQ(b.pointers().LSQ_head, 1);
}

TEST(LSQMemory, ALoadIgnoresReturnsOfOtherTags) {
  // Another requester holds tag 1 (accepted just before); the queue's load
  // gets tag 2 and waits for it, not for tag 1's return.
  bench<> b;
  b.dispatch[0] = bench<>::load(9);
  b.cycle();
  b.exec[0] = bench<>::executes(9, 0x100);
  b.cycle();
  b.memory.falling_edge({BUS_LOAD, 0x800, 0});  // another requester, tag 1
  b.cycle();
  EXPECT_EQ(b.reply.mem_response, 2);
  int result_cycle = -1;
  for (int k = 1; k <= 6; ++k) {
    b.cycle();
    if (b.reply.mem_load_tag == 1) {
      EXPECT_FALSE(b.out.load_result.valid);
    }
    if (b.out.load_result.valid) result_cycle = k;
  }
  EXPECT_EQ(result_cycle, 4);
}

// ------------------------------------------------------------ full, empty
TEST(LSQStatus, FullAndEmptyAtTheBoundaries) {
  // n entries are occupied from head 1; lsq_full means fewer than two free.
  for (unsigned n : {0u, 1u, 29u, 30u, 31u, 32u}) {
    SCOPED_TRACE(n);
    bench<> b;
    for (unsigned k = 0; k < n; ++k) {
      const unsigned e = (1 + k) % 32;
      b.q.set_entry(e, {.valid = true, .stored_tag = static_cast<rob_tag>(k)});
    }
    b.q.set_state({.LSQ_head = 1, .LSQ_tail = static_cast<uint8_t>(n % 32), .clear_tail = 0});
    b.cycle();
    EXPECT_EQ(b.out.lsq_empty, n == 0);
    EXPECT_EQ(b.out.lsq_full, n >= 31);
  }
  // Full also in the cycle in which the head leaves.
  bench<> b;
  for (unsigned k = 0; k < 31; ++k)
    b.q.set_entry(1 + k, {.valid = true,
                          .read = false,
                          .complete = true,
                          .ROB_head_met = k == 0,
                          .stored_tag = static_cast<rob_tag>(k),
                          .stored_address = 0x100});
  b.q.set_state({.LSQ_head = 1, .LSQ_tail = 31, .clear_tail = 1});
  b.cycle();
  EXPECT_NE(b.reply.mem_response, 0) << "the head store leaves";
  EXPECT_TRUE(b.out.lsq_full);
  b.cycle();
  EXPECT_FALSE(b.out.lsq_full) << "30 entries left";
}

// ----------------------------------------------------------------- squash
TEST(LSQSquash, KeepsExactlyTheCommittedStores) {
  // Two committed stores at the head, then a load, a store executed but not
  // committed and a store not executed: the squash keeps the first two, the
  // tail returns to the second, and both still reach memory.
  bench<> b;
  b.memory.unified_memory[0] = 0;
  b.dispatch = {bench<>::store(1), bench<>::store(2)};
  b.cycle();
  b.exec = {bench<>::executes(1, 0x10000, 0xa), bench<>::executes(2, 0x308, 0xb)};  // the first is refused
  b.dispatch = {bench<>::load(3), bench<>::store(4)};
  b.cycle();
  b.retire_1 = 1;
  b.dispatch[0] = bench<>::store(5);
  b.exec = {bench<>::executes(3, 0x310), bench<>::executes(4, 0x318, 0xc)};
  b.cycle();
  b.retire_1 = 2;
  b.cycle();
  b.squash = true;
  b.cycle();
  b.squash = false;
  EXPECT_EQ(b.pointers().LSQ_head, 1);
  EXPECT_EQ(b.pointers().LSQ_tail, 2);
  for (unsigned k = 3; k <= 5; ++k) EXPECT_FALSE(b.entry(k).valid) << k;
  EXPECT_TRUE(b.entry(1).valid && b.entry(2).valid);
  EXPECT_EQ(b.entry(1).stored_value, 0xau) << "a kept store keeps its values";
  // The next allocation goes behind the kept stores.
  b.dispatch[0] = bench<>::store(6);
  b.cycle();
  EXPECT_TRUE(b.entry(3).valid);
  EXPECT_EQ(b.entry(3).stored_tag, 6);
}

TEST(LSQSquash, WithNoCommittedStoreTheQueueEmpties) {
  bench<> b;
  b.q.set_state({.LSQ_head = 5, .LSQ_tail = 4, .clear_tail = 4});
  b.dispatch = {bench<>::load(1), bench<>::store(2)};
  b.cycle();
  b.exec[0] = bench<>::executes(2, 0x300, 1);
  b.retire_1 = 0x00;  // a flush cycle's retire lanes
  b.retire_2 = 0x00;
  b.squash = true;
  b.cycle();
  b.squash = false;
  EXPECT_EQ(b.pointers().LSQ_head, 5);
  EXPECT_EQ(b.pointers().LSQ_tail, 4);
  EXPECT_FALSE(b.entry(5).valid || b.entry(6).valid);
  b.cycle();
  EXPECT_TRUE(b.out.lsq_empty);
  b.dispatch[1] = bench<>::store(3);
  b.cycle();
  EXPECT_TRUE(b.entry(5).valid) << "the next allocation goes to the head entry";
}

// The core hands the queue its execute lanes unmasked in flush cycles: a
// squash must take nothing from them, neither into the kept (committed)
// store nor into the entries it clears.
TEST(LSQSquash, TakesNothingFromTheExecuteLanes) {
  bench<> with_lanes, without;
  for (bench<>* b : {&with_lanes, &without}) {
    b->memory.unified_memory[0] = 0;
    b->committed_store(1, 0x10000, 0xa);  // refused by memory: stays at the head
    b->dispatch = {bench<>::store(2), bench<>::load(3)};
    b->cycle();
    b->squash = true;
    b->retire_1 = b->retire_2 = 0x00;
  }
  with_lanes.exec = {bench<>::executes(1, 0x200, 0xee, 0x44), bench<>::executes(2, 0x208, 0xff, 0x48)};
  with_lanes.cycle();
  without.cycle();
  EXPECT_EQ(with_lanes.pointers(), without.pointers());
  for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(with_lanes.entry(k), without.entry(k)) << k;
  EXPECT_TRUE(without.entry(1).valid) << "the committed store is kept";
  EXPECT_EQ(without.entry(1).stored_address, 0x10000u);
}

TEST(LSQSquash, InAFlushCycleAHeadTaggedZeroMakesNoRequest) {
  // The flush drives retire lane 1 with 0x00: a ready head with tag 0 is
  // held back, one with any other tag asks as usual.
  for (rob_tag tag : {rob_tag{0}, rob_tag{1}}) {
    SCOPED_TRACE(int(tag));
    bench<> b;
    b.committed_store(tag, 0x300, 1);
    b.squash = true;
    b.retire_1 = b.retire_2 = 0x00;
    b.cycle();
    EXPECT_EQ(b.req.lsq_mem_command, tag == 0 ? BUS_IDLE : BUS_STORE);
  }
}

TEST(LSQSquash, AfterAHaltTheCommittedStoresDrainThenTheQueueIsEmpty) {
  bench<> b;
  b.committed_store(1, 0x400, 0x41);
  b.committed_store(2, 0x408, 0x42);
  b.dispatch[0] = bench<>::load(3);  // dropped by the halt's squash
  b.cycle();
  int cycles = 0;
  b.squash = true;  // held from the halt on
  for (; cycles < 10; ++cycles) {
    b.cycle();
    if (b.q.entry_at(b.pointers().LSQ_head).valid() == false) break;
  }
  EXPECT_EQ(b.memory.unified_memory[0x400 / 8], 0x41u);
  EXPECT_EQ(b.memory.unified_memory[0x408 / 8], 0x42u);
  b.cycle();
  EXPECT_TRUE(b.out.lsq_empty);
  EXPECT_EQ(b.req.lsq_mem_command, BUS_IDLE);
}

// ---------------------------------------------------- faults of the queue
// Two stores committed in one cycle, then a squash: clear_tail has reached
// only the first, yet the tail must cover both and both must reach memory.
TEST(LSQFaults, ASquashAfterTwoStoresCommittedTogetherKeepsBoth) {
  bench<> b;
  b.dispatch = {bench<>::store(1), bench<>::store(2)};
  b.cycle();
  b.exec = {bench<>::executes(1, 0x500, 0x51), bench<>::executes(2, 0x508, 0x52)};
  b.cycle();
  b.retire_1 = 1;
  b.retire_2 = 2;
  b.cycle();
  // The head store goes to memory in this cycle; the squash comes now.
  b.squash = true;
  b.cycle();
  b.squash = false;
  EXPECT_EQ(b.pointers().LSQ_head, 2);
  EXPECT_EQ(b.pointers().LSQ_tail, 2) << "the tail is the last kept store";
  b.dispatch[0] = bench<>::store(3);  // must not overwrite store 2
  b.cycle();
  EXPECT_EQ(b.entry(2).stored_tag, 2);
  EXPECT_EQ(b.entry(3).stored_tag, 3);
  b.cycles(2);
  EXPECT_EQ(b.memory.unified_memory[0x500 / 8], 0x51u);
  EXPECT_EQ(b.memory.unified_memory[0x508 / 8], 0x52u);
}

// A full queue whose youngest entry is a store: when the head leaves,
// clear_tail rests on that store and does not follow. A later squash must
// still leave the tail just before the head.
TEST(LSQFaults, ASquashAfterAFullQueueLeavesTheTailBeforeTheHead) {
  bench<> b;
  // Entry 1: a complete load at the head; 2..31 and 0: stores not committed.
  b.q.set_entry(1, {.valid = true, .read = true, .complete = true, .stored_tag = 1, .stored_address = 0x600});
  for (unsigned k = 2; k <= 32; ++k)
    b.q.set_entry(k % 32, {.valid = true, .stored_tag = static_cast<rob_tag>(k)});
  b.q.set_state({.LSQ_head = 1, .LSQ_tail = 0, .clear_tail = 0});
  for (int k = 0; k < 5; ++k) b.cycle();  // the load asks and returns
  ASSERT_TRUE(b.out.load_result.valid);
  EXPECT_EQ(b.pointers().LSQ_head, 2);
  b.squash = true;
  b.retire_1 = b.retire_2 = 0x00;
  b.cycle();
  b.squash = false;
  EXPECT_EQ(b.pointers().LSQ_tail, 1) << "the tail just before the head";
  b.dispatch[0] = bench<>::store(40);
  b.cycle();
  EXPECT_TRUE(b.entry(2).valid) << "the next store goes to the head entry";
  EXPECT_FALSE(b.entry(1).valid) << "nothing lands behind the head";
}

// A load accepted by memory and then squashed: its return belongs to
// nobody. The queue must not wait for it, and must not take it for a
// younger entry's operation.
TEST(LSQFaults, ASquashForgetsTheOutstandingLoad) {
  bench<> b;
  b.dispatch[0] = bench<>::load(1);
  b.cycle();
  b.exec[0] = bench<>::executes(1, 0x700);
  b.cycle();
  b.squash = true;  // the load's request cycle is a squash cycle
  b.retire_1 = b.retire_2 = 0x00;
  b.cycle();
  b.squash = false;
  EXPECT_EQ(b.req.lsq_mem_command, BUS_LOAD) << "a request of the squash cycle still shows";
  EXPECT_NE(b.reply.mem_response, 0);
  EXPECT_EQ(b.pointers().mem_waiting_tag, 0);
  // A store committed after the squash goes to memory while the dropped
  // load's line is still on its way, and no load result is ever given.
  bool any_result = false;
  b.dispatch[0] = bench<>::store(2);
  b.cycle();
  any_result |= b.out.load_result.valid;
  b.exec[0] = bench<>::executes(2, 0x708, 0x77);
  b.cycle();
  any_result |= b.out.load_result.valid;
  b.retire_1 = 2;
  b.cycle();
  any_result |= b.out.load_result.valid;
  for (int k = 0; k < 6; ++k) {
    b.cycle();
    any_result |= b.out.load_result.valid;
  }
  EXPECT_FALSE(any_result);
  EXPECT_EQ(b.memory.unified_memory[0x708 / 8], 0x77u);
  EXPECT_TRUE(b.out.lsq_empty);
}

// A committed store outlives its reorder-buffer entry: a younger load given
// the same tag after a flush executes while the store still waits for
// memory, and must not overwrite the store's address and data.
TEST(LSQFaults, ACommittedEntryCapturesNothing) {
  bench<> b;
  b.committed_store(6, 0x10000, 0x66);  // refused by memory: waits at the head
  b.squash = true;
  b.retire_1 = b.retire_2 = 0x00;
  b.cycle();
  b.squash = false;
  b.dispatch[0] = bench<>::load(6);
  b.exec[0] = bench<>::executes(6, 0x800, 0);
  b.cycle();
  EXPECT_EQ(b.entry(1).stored_address, 0x10000u);
  EXPECT_EQ(b.entry(1).stored_value, 0x66u);
  EXPECT_EQ(b.entry(2).stored_address, 0x800u) << "the load captures its own";
  EXPECT_TRUE(b.entry(2).complete);
}

// In the builds with 5-bit completion tags the tag of reorder-buffer entry
// 31 equals NO_TAG cut to 5 bits: an idle retire slot must not commit a
// store of entry 31, and entry 31 retiring must.
TEST(LSQFaults, FiveBitTagsTellEntry31FromAnIdleRetireSlot) {
  bench<earlier_a_config> b;
  b.dispatch[0] = bench<earlier_a_config>::store(0x1f);
  b.cycle();
  b.exec[1] = bench<earlier_a_config>::executes(0x1f, 0x900, 0x31);
  b.cycle();
  EXPECT_EQ(b.entry(1).stored_tag, 0x1f);
  b.cycles(3);  // idle retire slots (NO_TAG)
  EXPECT_FALSE(b.entry(1).ROB_head_met);
  EXPECT_EQ(b.memory.unified_memory[0x900 / 8], 0u);
  b.retire_2 = 0x1f;
  b.cycle();
  EXPECT_TRUE(b.entry(1).ROB_head_met);
  b.cycle();
  EXPECT_EQ(b.memory.unified_memory[0x900 / 8], 0x31u);

  // The 8-bit queue compares all 8 bits: tag 0x1f is an ordinary tag.
  bench<earlier_a_config> c;
  c.dispatch[0] = bench<earlier_a_config>::load(0x3f);  // cut to 0x1f
  c.cycle();
  EXPECT_EQ(c.entry(1).stored_tag, 0x1f);
}

// ------------------------------------------------- the faster edges
// Random traffic of the kind the core makes (program-order dispatch while
// not full, execution in any order, retirement in order, flushes, a halt at
// the end), given to one queue through the plain edge of every entry and to
// another through a faster edge; every register must agree after every
// edge. With tags_restart the reorder buffer's tags start again from 0 after
// a flush, as the core's do, so that a young instruction takes the tag of a
// committed store still waiting in the queue.
struct traffic_seen {
  int flushes = 0, fulls = 0, results = 0, kept = 0;
};
template <core_config C>
traffic_seen run_against_plain_edge(void (LSQ<C>::*faster_edge)(const LSQ_inputs&, const LSQ_exec_lanes&),
                                    unsigned seed, bool tags_restart) {
  struct inflight {
    rob_tag tag;
    int kind;  // 0 ALU, 1 load, 2 store
    bool executed = false, done = false;
  };
  constexpr unsigned tags = C.rob_entries;
  constexpr unsigned N = C.lsq_entries;
  std::mt19937 rng(seed);
  auto chance = [&](unsigned n) { return rng() % n == 0; };
  LSQ<C> plain, fast;
  mem<> memory;
  std::vector<inflight> rob;
  rob_tag next_tag = 0;
  traffic_seen seen;
  // What the top level keeps while the request is idle and the queue's
  // head side holds: the last cycle's request and, unless a load returns,
  // outputs, whatever the inputs now but a squash.
  bool kept = false;
  LSQ_request kept_req{};
  LSQ_outputs kept_out{};
  for (int cycle = 0; cycle < 6000; ++cycle) {
    const bool halted = cycle >= 5900;
    const bool flush = !halted && chance(60);
    LSQ_head_inputs head{.lsq_squash = flush || halted, .retire = {{{NO_TAG}, {NO_TAG}}}};
    // Retire the oldest finished instructions, up to two.
    std::vector<rob_tag> retiring;
    if (flush) {
      head.retire = {{{0}, {0}}};
    } else {
      for (int k = 0; k < 2 && k < static_cast<int>(rob.size()) && rob[k].done && !halted; ++k)
        retiring.push_back(rob[k].tag);
      if (retiring.size() == 2 || (retiring.size() == 1 && !(rob.size() > 1 && rob[1].done)))
        for (size_t k = 0; k < retiring.size(); ++k) head.retire[k].tag = retiring[k];
      else
        retiring.clear();
    }
    const auto req = fast.lsq_mem_request(head);
    EXPECT_EQ(req, plain.lsq_mem_request(head));
    memory.falling_edge({req.lsq_mem_command, req.lsq_mem_addr, req.lsq_mem_data});
    head.mem = memory.reply();
    const auto out = fast.outputs(head);
    EXPECT_EQ(out, plain.outputs(head));
    // An empty queue settles to the idle outputs whatever the reply.
    EXPECT_EQ(fast.empty(), out.lsq_empty);
    if (out.lsq_empty) {
      EXPECT_EQ(out, LSQ_outputs{});
    }
    seen.fulls += out.lsq_full;
    if (kept && !head.lsq_squash) {
      EXPECT_EQ(req, kept_req) << "cycle " << cycle;
      if (!fast.load_returns(head.mem)) {
        EXPECT_EQ(out, kept_out) << "cycle " << cycle;
      }
      seen.kept += !out.lsq_empty;
    }
    kept = fast.keeps_settled(req);
    kept_req = req;
    kept_out = out;

    LSQ_lane_inputs lane{};
    std::array<ex_mem_lane, 2> exec{};
    if (!flush && !halted) {
      // Execute up to two dispatched memory instructions and every ALU one.
      int lanes = 0;
      for (inflight& i : rob) {
        if (i.executed || lanes == 2 || !chance(3)) continue;
        i.executed = true;
        if (i.kind == 0) {
          i.done = true;
          continue;
        }
        i.done = i.kind == 2;
        const uint64_t address = 0x100 + 8 * (rng() % 8);
        exec[lanes++] = {
            .valid = true, .tag = i.tag, .data = rng(), .address = address, .NPC = 0x40u + i.tag};
      }
      // Dispatch up to two instructions while the queue has room.
      for (int k = 0; k < 2 && !out.lsq_full && rob.size() < tags - 4 && chance(2); ++k) {
        const int kind = static_cast<int>(rng() % 3);
        rob.push_back({next_tag, kind});
        lane.dispatch[k] = {next_tag, kind == 1, kind == 2, true};
        next_tag = static_cast<rob_tag>((next_tag + 1) % tags);
      }
    }
    if (out.load_result.valid) {
      ++seen.results;
      for (inflight& i : rob)
        if (i.tag == out.load_result.tag && i.kind == 1) i.done = true;
    }
    plain.rising_edge({.head = head, .lane = lane}, {exec[0], exec[1]});
    (fast.*faster_edge)({.head = head, .lane = lane}, {exec[0], exec[1]});
    kept = kept && fast.held();
    EXPECT_EQ(fast.state(), plain.state()) << "cycle " << cycle;
    for (unsigned k = 0; k < N; ++k)
      EXPECT_EQ(fast.entry_at(k).state(), plain.entry_at(k).state()) << "cycle " << cycle << " entry " << k;
    if (::testing::Test::HasFailure()) return seen;

    rob.erase(rob.begin(), rob.begin() + static_cast<long>(retiring.size()));
    if (flush) {
      rob.clear();
      ++seen.flushes;
      if (tags_restart) next_tag = 0;
    }
  }
  EXPECT_TRUE(fast.outputs({}).lsq_empty) << "the halt drained the queue";
  return seen;
}

TEST(LSQEdge, OccupiedEntriesEdgeEqualsEveryEntryEdge) {
  const traffic_seen seen =
      run_against_plain_edge<reference_config>(&LSQ<reference_config>::rising_edge_occupied, 7, false);
  EXPECT_GT(seen.flushes, 20);
  EXPECT_GT(seen.fulls, 20);
  EXPECT_GT(seen.results, 200);
}

// The edge the core runs clocks only the entries that are written, leave,
// or are named by an execute or retire lane's tag: also with 5-bit tags,
// and with tags reused while committed stores still wait.
TEST(LSQEdge, ChangingEntriesEdgeEqualsEveryEntryEdge) {
  struct row {
    unsigned seed;
    bool tags_restart;
  };
  for (const row r : {row{7, false}, row{11, true}, row{12, true}}) {
    SCOPED_TRACE(r.seed);
    const traffic_seen a = run_against_plain_edge<reference_config>(
        &LSQ<reference_config>::rising_edge_changing, r.seed, r.tags_restart);
    EXPECT_GT(a.flushes, 20);
    EXPECT_GT(a.fulls, 20);
    EXPECT_GT(a.results, 200);
    EXPECT_GT(a.kept, 200) << "cycles in which a waiting head held";
    const traffic_seen b = run_against_plain_edge<earlier_a_config>(
        &LSQ<earlier_a_config>::rising_edge_changing, r.seed, r.tags_restart);
    EXPECT_GT(b.flushes, 20);
    EXPECT_GT(b.results, 200);
  }
}

// The core never dispatches into a full queue, so the traffic above never
// writes a valid entry; the changing edge must still agree with the plain
// one when a lane does, here while the head store leaves in the same cycle.
TEST(LSQEdge, ADispatchIntoAFullQueueEqualsEveryEntryEdge) {
  using B = bench<>;
  struct cycle_in {
    std::array<lsq_dispatch_lane, 2> dispatch;
    ex_mem_lane exec;
    rob_tag retire;
  };
  const cycle_in script[] = {
      {{B::store(1), B::store(2)}, {}, NO_TAG},
      {{B::store(3), B::store(4)}, B::executes(1, 0x100, 0x11), NO_TAG},
      {{B::store(5), B::store(6)}, B::executes(2, 0x108, 0x22), 1},
      {{B::store(7), B::store(8)}, {}, 2},                                // full: 8 entries
      {{B::load(9), B::store(10)}, B::executes(3, 0x110, 0x33), NO_TAG},  // into the full queue
      {{}, B::executes(9, 0x118), 9},
  };
  LSQ<reference_config> plain, fast;
  mem<> memory;
  bool overwrote = false;
  for (const cycle_in& c : script) {
    const unsigned tail = fast.state().LSQ_tail;
    overwrote |= c.dispatch[1].valid &&
                 (fast.entry_at((tail + 1) % 8).state().valid || fast.entry_at((tail + 2) % 8).state().valid);
    const LSQ_head_inputs head{.retire = {{{c.retire}, {NO_TAG}}}};
    const LSQ_request req = plain.lsq_mem_request(head);
    memory.falling_edge({req.lsq_mem_command, req.lsq_mem_addr, req.lsq_mem_data});
    LSQ_head_inputs replied = head;
    replied.mem = memory.reply();
    const ex_mem_lane none{};
    plain.rising_edge({.head = replied, .lane = {.dispatch = c.dispatch}}, {c.exec, none});
    fast.rising_edge_changing({.head = replied, .lane = {.dispatch = c.dispatch}}, {c.exec, none});
    EXPECT_EQ(fast.state(), plain.state());
    for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(fast.entry_at(k).state(), plain.entry_at(k).state()) << k;
  }
  EXPECT_TRUE(overwrote) << "a lane wrote a valid entry";
}

}  // namespace
