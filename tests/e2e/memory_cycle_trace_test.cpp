// Cycle-level trace of a store and a load of one address through the real
// test bench, every line worked out by hand from how the core is built:
//
//   0x00 lda  $1, 0x2a($31)
//   0x04 stq  $1, 0x100($31)   its data waits for the lda
//   0x08 ldq  $2, 0x100($31)   reads the stored value back
//   0x0c call_pal 0x555 (HALT); the words at 0x10.. are 0
//
// Columns as in cycle_trace_test.cpp: the fetch slots, the ff_ slots, the
// ex_ ports (5: port 1, 6: port 2), the retire-slot-1 register write, the bus.
//
//  0-6   as there: the miss of PC 0, MEM[0] with tag 1, the line at 5, the
//        hit at 6 (lda, stq).
//  7     lda and stq dispatch with tags 0 and 1; the stq alone goes to the
//        load/store queue (lane 2 with lane 1 not a memory instruction:
//        entry 1, the entry after the reset tail 0). PC 8 misses.
//  8     lda issues; MEM[8] for the cache (tag 1 is free again).
//  9     lda executes.  10 lda on completion bus 1: the stq takes r1's value.
//  11    lda retires, r1=42 (writeback PC=0). The stq issues.
//  12    stq executes on port 1: its address 0x100 and data 42 reach the
//        queue (entry 1 complete at the edge); line 8 returns.
//  13    stq completes on bus 1. The cache hits at 8: ldq and HALT.
//  14    stq retires ("PC=4, ---"): retire lane 1 carries tag 1, entry 1 is
//        committed at the edge. ldq and HALT dispatch (tags 2, 3); the ldq
//        takes entry 2. PC 16 misses.
//  15    the head (entry 1) is a committed store: BUS_STORE MEM[256] = 42.
//        The queue has priority, the cache's request waits; memory accepts
//        with tag 1 and the head leaves at the edge (no fetch stall). Both
//        new instructions are ready: port 1 takes slot 2's HALT (the larger
//        age within a pair), port 2 the ldq.
//  16    MEM[16] for the cache, tag 2 (tag 1 counts down for the store). The
//        ldq executes on port 2: entry 2 complete at the edge.
//  17    the head (entry 2) is a complete load: BUS_LOAD MEM[256], tag 3,
//        not waiting for its retirement. The fetch stall is 1 in 17-20, the
//        cycles in which the load waits (the fetch is a miss there anyway).
//        HALT completes on bus 1, and waits for the older ldq.
//  20    line 16 returns (tag 2).
//  21    tag 3 returns: the load result takes execute lane 2; the head
//        leaves. The cache hits at 16: two zero words, not valid.
//  22    the load completes on bus 2. PC 24 misses.
//  23    ldq retires: r2=42, with its own PC in writeback.out (PC=8).
//        MEM[24] for the cache.
//  24    HALT retires alone (never in slot 2): "PC=c, ---".
//  25    halted and the queue empty: status 2, the report with mem[256].
#include <gtest/gtest.h>

#include <string>

#include "tests/support/golden_trace.h"

namespace {

using namespace coresim;
namespace tl = coresim::test;

constexpr const char* program =
    "\t.set noreorder\n"
    "\t.set nomacro\n"
    "\t.text\n"
    "\tlda\t$1, 0x2a($31)\n"
    "\tstq\t$1, 0x100($31)\n"
    "\tldq\t$2, 0x100($31)\n"
    "\tcall_pal 0x555\n";

// clang-format off
const std::string expected_pipeline =
    tl::trace_header +
        "    0:    4:-           4:-       |   0:-       |   0:-       |   0:-       |   0:-       \n"
        "    1:    4:-           4:-       |   4:-       |   8:-       |   0:-       |   0:-       BUS_LOAD  MEM[0] accepted 1\n"
        "    2:    4:-           4:-       |   4:-       |   8:-       |   0:-       |   0:-       \n"
        "    3:    4:-           4:-       |   4:-       |   8:-       |   0:-       |   0:-       \n"
        "    4:    4:-           4:-       |   4:-       |   8:-       |   0:-       |   0:-       \n"
        "    5:    4:-           4:-       |   4:-       |   8:-       |   0:-       |   0:-       \n"
        "    6:    4:lda         4:stq     |   4:-       |   8:-       |   0:-       |   0:-       \n"
        "    7:   12:-          12:-       |   4:lda     |   8:stq     |   0:-       |   0:-       \n"
        "    8:   12:-          12:-       |  12:-       |  16:-       |   0:-       |   0:-       BUS_LOAD  MEM[8] accepted 1\n"
        "    9:   12:-          12:-       |  12:-       |  16:-       |   4:lda     |   0:-       \n"
        "   10:   12:-          12:-       |  12:-       |  16:-       |   0:-       |   0:-       \n"
        "   11:   12:-          12:-       |  12:-       |  16:-       |   0:-       |   0:-       r1=42  \n"
        "   12:   12:-          12:-       |  12:-       |  16:-       |   8:stq     |   0:-       \n"
        "   13:   12:ldq        12:halt    |  12:-       |  16:-       |   0:-       |   0:-       \n"
        "   14:   20:-          20:-       |  12:ldq     |  16:halt    |   0:-       |   0:-       \n"
        "   15:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       BUS_STORE MEM[256] = 42 accepted 1\n"
        "   16:   20:-          20:-       |  20:-       |  24:-       |  16:halt    |  12:ldq     BUS_LOAD  MEM[16] accepted 2\n"
        "   17:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       BUS_LOAD  MEM[256] accepted 3\n"
        "   18:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       \n"
        "   19:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       \n"
        "   20:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       \n"
        "   21:   20:call_pal   20:call_pal|  20:-       |  24:-       |   0:-       |   0:-       \n"
        "   22:   28:-          28:-       |  20:-       |  24:-       |   0:-       |   0:-       \n"
        "   23:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       r2=42  BUS_LOAD  MEM[24] accepted 1\n"
        "   24:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       \n"
        "   25:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       \n";
// clang-format on

const std::string expected_writeback =
    "PC=0000000000000000, REG[ 1]=000000000000002a\n"
    "PC=0000000000000004, ---\n"
    "PC=0000000000000008, REG[ 2]=000000000000002a\n"
    "PC=000000000000000c, ---\n";

const std::string expected_report_tail =
    "@@@ Unified Memory contents hex on left, decimal on right: \n"
    "@@@\n"
    "@@@ mem[    0] = b43f0100203f002a : 12988100950412427306\n"
    "@@@ mem[    8] = 00000555a45f0100 : 5865388048640\n"
    "@@@\n"
    "@@@ mem[  256] = 000000000000002a : 42\n"
    "@@@\n"
    "@@@\n"
    "@@                   392 : System halted\n"
    "@@\n"
    "@@@ System halted on HALT instruction\n"
    "@@@\n"
    "@@\n"
    "@@  26 cycles / 4 instrs = 6.500000 CPI\n"
    "@@\n"
    "@@  750.00 ns total time to execute\n"
    "@@\n"
    "\n";

TEST(MemoryCycleTrace, StoreThenLoadOfOneAddressLineByLine) {
  tl::expect_golden_trace<ooo::pipeline<>>({
      .program = program,
      .pipeline = expected_pipeline,
      .writeback = expected_writeback,
      .out = expected_report_tail,
      .registers = {{1, 42}, {2, 42}},
      .max_cycles = 100,
  });
}

}  // namespace
