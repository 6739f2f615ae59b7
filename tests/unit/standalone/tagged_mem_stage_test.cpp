// The tagged memory stage against the real memory model, with the
// instruction held in the stage while it stalls.
#include "core/standalone/tagged_mem_stage.h"

#include <gtest/gtest.h>

#include <vector>

#include "testbench/mem.h"

namespace {

using namespace coresim;
using namespace coresim::ooo;

struct seen {
  uint8_t command;
  bool stall;
  uint64_t result;
  uint8_t outstanding;  // after the edge
  bool operator==(const seen&) const = default;
};

// Runs `in` for `n` cycles against memory M; `other` puts a request of
// another requester on the bus in the cycles it names (the stage then sees
// no response).
template <class M>
std::vector<seen> run(M& memory, const tagged_mem_stage_request_inputs& in, int n,
                      std::vector<int> other_cycles = {}) {
  tagged_mem_stage stage;
  std::vector<seen> out;
  for (int c = 0; c < n; ++c) {
    const auto req = stage.mem_stage_request(in);
    bool other = false;
    for (int k : other_cycles) other |= k == c;
    if (other)
      memory.falling_edge({BUS_LOAD, 0x800, 0});
    else
      memory.falling_edge({req.mem_stage_command, req.mem_stage_addr, req.mem_stage_store_data});
    const mem_reply& r = memory.reply();
    const tagged_mem_stage_reply_inputs reply{.reset = false,
                                              .mem_response = other ? uint8_t{0} : r.mem_response,
                                              .mem_load_data = r.mem_load_data,
                                              .mem_load_tag = r.mem_load_tag};
    const auto o = stage.outputs({.request = in, .reply = reply});
    stage.rising_edge({.request = in, .reply = reply});
    out.push_back(
        {req.mem_stage_command, o.mem_stage_stall, o.mem_stage_result, stage.outstanding_tag_out()});
    if (!o.mem_stage_stall) break;
  }
  return out;
}

constexpr uint8_t I = BUS_IDLE, L = BUS_LOAD, S = BUS_STORE;

TEST(TaggedMemStage, LoadsStoresAndOtherInstructions) {
  const tagged_mem_stage_request_inputs load{.rd_mem = true, .mem_alu_result = 0x100};
  const tagged_mem_stage_request_inputs bad_load{.rd_mem = true, .mem_alu_result = 0x104};
  const tagged_mem_stage_request_inputs store{.wr_mem = true, .mem_alu_result = 0x108, .mem_rega = 0x55};
  const tagged_mem_stage_request_inputs bad_store{
      .wr_mem = true, .mem_alu_result = 0x10000, .mem_rega = 0x55};
  const tagged_mem_stage_request_inputs alu{.mem_alu_result = 0x42};
  struct row {
    const char* name;
    tagged_mem_stage_request_inputs in;
    int cycles;
    std::vector<seen> expect;
  };
  const std::vector<row> rows = {
      // clang-format off
      {"load, latency 4", load, 8,
       {{L, true, 0, 1}, {I, true, 0, 1}, {I, true, 0, 1}, {I, true, 0, 1}, {I, false, 0xabc, 0}}},
      {"store accepted at once", store, 3, {{S, false, 0x108, 0}}},
      {"store never accepted", bad_store, 3, {{S, true, 0x10000, 0}, {S, true, 0x10000, 0}, {S, true, 0x10000, 0}}},
      {"load never accepted", bad_load, 3, {{L, true, 0, 0}, {L, true, 0, 0}, {L, true, 0, 0}}},
      {"ALU instruction", alu, 3, {{I, false, 0x42, 0}}},
      // clang-format on
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    mem<> memory;
    memory.unified_memory[0x100 / 8] = 0xabc;
    auto got = run(memory, r.in, r.cycles);
    // The loaded word means something only in the return cycle.
    for (size_t k = 0; k + 1 < got.size() && r.in.rd_mem; ++k) got[k].result = 0;
    EXPECT_EQ(got, r.expect);
    if (r.in.wr_mem && !r.expect.back().stall) {
      EXPECT_EQ(memory.unified_memory[0x108 / 8], 0x55u);
    }
  }
}

TEST(TaggedMemStage, ALoadRejectedTwiceThenAcceptedAndOtherReturnsIgnored) {
  // Cycles 0 and 1: another requester holds the bus (the stage sees no
  // response) and gets tags 1 and 2; the stage's load gets tag 3 in cycle 2.
  // Tags 1 and 2 return first and are ignored.
  mem<> memory;
  memory.unified_memory[0x100 / 8] = 0x99;
  const auto got = run(memory, {.rd_mem = true, .mem_alu_result = 0x100}, 10, {0, 1});
  ASSERT_EQ(got.size(), 7u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k].command, L) << k;
  EXPECT_EQ(got[0].outstanding, 0);
  EXPECT_EQ(got[1].outstanding, 0);
  EXPECT_EQ(got[2].outstanding, 3);
  for (int k = 3; k < 7; ++k) EXPECT_EQ(got[k].command, I) << k;
  EXPECT_FALSE(got[6].stall);
  EXPECT_EQ(got[6].result, 0x99u);
  EXPECT_EQ(got[6].outstanding, 0);
}

TEST(TaggedMemStage, AStoreWithTheLatencyZeroMemory) {
  mem<8, 0> memory;
  const auto got = run(memory, {.wr_mem = true, .mem_alu_result = 0x10, .mem_rega = 7}, 3);
  EXPECT_EQ(got, (std::vector<seen>{{S, false, 0x10, 0}}));
  EXPECT_EQ(memory.unified_memory[2], 7u);
}

}  // namespace
