#include "testbench/mem.h"

#include <gtest/gtest.h>

#include <vector>

using namespace coresim;

namespace {

constexpr uint8_t IDLE = 0, LOAD = 1, STORE = 2;

mem_request load(uint64_t addr) { return {LOAD, addr, 0}; }
mem_request store(uint64_t addr, uint64_t data) { return {STORE, addr, data}; }
const mem_request idle{};

// Drives one falling edge and returns what the model then holds on its outputs.
template <class M>
mem_reply edge(M& m, const mem_request& r) {
  m.falling_edge(r);
  return m.reply();
}

}  // namespace

TEST(Mem, BackToBackLoadsTakeTagsOneToFiveAndReturnFourCyclesLater) {
  mem<> m;
  for (unsigned i = 0; i < 12; ++i) m.unified_memory[i] = 0x1000 + i;
  EXPECT_EQ(m.reply().mem_response, 0);
  EXPECT_EQ(m.reply().mem_load_tag, 0);

  // Twelve loads go round the five tags more than twice. The six idle edges after them cover the
  // last return, at edge 15, and two quiet edges behind it.
  const unsigned loads = 12;
  std::vector<uint8_t> given;
  for (unsigned n = 0; n < loads + 6; ++n) {
    const mem_reply r = edge(m, n < loads ? load(8 * n) : idle);
    if (n < loads) {
      // Tag 1, given at edge 0, returns at edge 4 but is not given out again until edge 5. Edge 4
      // therefore answers 5, and the sequence runs 1 to 5 without a refusal.
      EXPECT_EQ(r.mem_response, n % 5 + 1) << "cycle " << n;
      given.push_back(r.mem_response);
    } else {
      EXPECT_EQ(r.mem_response, 0) << "cycle " << n;
    }
    if (n >= 4 && n - 4 < loads) {
      EXPECT_EQ(r.mem_load_tag, given[n - 4]) << "cycle " << n;
      EXPECT_EQ(r.mem_load_data, 0x1000 + (n - 4)) << "cycle " << n;
    } else {
      EXPECT_EQ(r.mem_load_tag, 0) << "cycle " << n;
    }
  }
}

TEST(Mem, ReturnShowsForExactlyOneCycle) {
  mem<> m;
  m.unified_memory[3] = 0xfeedface12345678;
  const std::vector<uint8_t> want_tag = {0, 0, 0, 0, 1, 0, 0};
  for (unsigned n = 0; n < want_tag.size(); ++n) {
    const mem_reply r = edge(m, n == 0 ? load(24) : idle);
    EXPECT_EQ(r.mem_response, n == 0 ? 1 : 0) << "cycle " << n;
    EXPECT_EQ(r.mem_load_tag, want_tag[n]) << "cycle " << n;
    if (want_tag[n] != 0) {
      EXPECT_EQ(r.mem_load_data, 0xfeedface12345678u);
    }
  }
}

TEST(Mem, StoresAreSeenByLaterLoadsOnlyAndNeverReturn) {
  mem<> m;
  m.unified_memory[5] = 111;
  // cycle 0: load line 5 (old value); cycle 1: store line 5; cycle 2: load line 5.
  EXPECT_EQ(edge(m, load(40)).mem_response, 1);
  // A store takes a tag like a load does, although that tag never comes back on the reply.
  EXPECT_EQ(edge(m, store(40, 222)).mem_response, 2);
  EXPECT_EQ(m.unified_memory[5], 222u);  // written at the accepting edge
  EXPECT_EQ(edge(m, load(40)).mem_response, 3);
  EXPECT_EQ(edge(m, idle).mem_load_tag, 0);
  mem_reply r = edge(m, idle);  // cycle 4: first load returns
  EXPECT_EQ(r.mem_load_tag, 1);
  EXPECT_EQ(r.mem_load_data, 111u);
  r = edge(m, idle);  // cycle 5: the store's tag never shows
  EXPECT_EQ(r.mem_load_tag, 0);
  r = edge(m, idle);  // cycle 6: the later load sees the stored line
  EXPECT_EQ(r.mem_load_tag, 3);
  EXPECT_EQ(r.mem_load_data, 222u);
  // An unwritten line reads 0.
  EXPECT_EQ(edge(m, load(0x800)).mem_response, 1);  // tag 1 free again
  // The load was accepted in cycle 7, so three idle edges pass unseen and the fourth, cycle 11,
  // carries its return.
  for (int k = 0; k < 3; ++k) edge(m, idle);
  r = edge(m, idle);
  EXPECT_EQ(r.mem_load_tag, 1);
  EXPECT_EQ(r.mem_load_data, 0u);
}

TEST(Mem, BadRequestsAreRejectedWithoutTakingATagOrWriting) {
  struct bad_case {
    const char* what;
    mem_request req;
  };
  const bad_case cases[] = {
      {"command 3", {3, 0x100, 7}},
      {"load at 0x10000", load(0x10000)},
      {"load at 0x10008", load(0x10008)},
      {"unaligned load", load(0x0004)},
      {"store at 0x10000", store(0x10000, 7)},
      {"unaligned store", store(0x0101, 7)},
      {"address above 64 bits' low half", load(0x100000000ull)},
  };
  for (const bad_case& c : cases) {
    mem<> m;
    const mem_reply r = edge(m, c.req);
    EXPECT_EQ(r.mem_response, 0) << c.what;
    EXPECT_EQ(r.mem_load_tag, 0) << c.what;
    EXPECT_EQ(m.unified_memory[0x100 >> 3], 0u) << c.what;
    EXPECT_EQ(m.unified_memory[0x101 >> 3], 0u) << c.what;
    EXPECT_EQ(edge(m, load(0xfff8)).mem_response, 1) << c.what << ": a tag was consumed";
  }
  // Right after a line returned, with no tag busy: the outputs all go to 0.
  for (const bad_case& c : cases) {
    mem<> m;
    m.unified_memory[1] = 5;
    edge(m, load(8));
    for (int k = 0; k < 3; ++k) edge(m, idle);
    ASSERT_EQ(edge(m, idle).mem_load_tag, 1) << c.what;
    const mem_reply r = edge(m, c.req);
    EXPECT_EQ(r.mem_response, 0) << c.what;
    EXPECT_EQ(r.mem_load_tag, 0) << c.what;
    EXPECT_EQ(r.mem_load_data, 0u) << c.what;
  }
}

TEST(Mem, WithoutAFreeTagTheRequestIsRefused) {
  mem<2, 4> m;
  // Each tag is held for five edges: tags 1 and 2, then three refusals.
  const std::vector<uint8_t> want = {1, 2, 0, 0, 0, 1, 2, 0};
  for (unsigned n = 0; n < want.size(); ++n)
    EXPECT_EQ(edge(m, store(8, 100 + n)).mem_response, want[n]) << "cycle " << n;
  // Edge 6 is the last one accepted and stores 100 + 6. Edge 7 is refused, otherwise 107 would be
  // here.
  EXPECT_EQ(m.unified_memory[1], 106u);  // refused stores wrote nothing
}

TEST(Mem, NoLatencyReturnsInTheAcceptingCycle) {
  // With latency 0 a tag is free again by the next edge, so each request in this test gets tag 1.
  mem<8, 0> m;
  m.unified_memory[2] = 42;
  for (int n = 0; n < 3; ++n) {
    const mem_reply r = edge(m, load(16));
    EXPECT_EQ(r.mem_response, 1);
    EXPECT_EQ(r.mem_load_tag, 1);
    EXPECT_EQ(r.mem_load_data, 42u);
  }
  const mem_reply s = edge(m, store(16, 43));
  EXPECT_EQ(s.mem_response, 1);
  EXPECT_EQ(s.mem_load_tag, 0);
  EXPECT_EQ(edge(m, load(16)).mem_load_data, 43u);
  EXPECT_EQ(edge(m, idle).mem_load_tag, 0);
}

// Without latency the model takes its short form; on random traffic (loads,
// stores, idle cycles, bad commands and addresses) it must answer and write
// exactly as the per-tag form does, edge after edge.
TEST(Mem, ImmediateEdgeMatchesThePerTagEdgeOnRandomTraffic) {
  mem<8, 0> fast, plain;
  uint64_t seed = 0x9e3779b97f4a7c15u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (unsigned n = 0; n < 20000; ++n) {
    const uint64_t r = next();
    // Mostly aligned addresses in a few lines, so loads see earlier stores;
    // now and then an unaligned or out-of-range one.
    uint64_t addr = (r >> 8 & 15) * 8;
    if ((r & 0xf0) == 0) addr = r >> 16 & 0x1ffff;
    const mem_request req{static_cast<uint8_t>(r & 3), addr, next()};
    fast.falling_edge_immediate(req);
    plain.falling_edge_tags(req);
    ASSERT_EQ(fast.reply(), plain.reply()) << "edge " << n;
  }
  EXPECT_EQ(fast.unified_memory, plain.unified_memory);
}
