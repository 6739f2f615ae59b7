// Cycle-level trace of a short program through the real test bench, with
// every line worked out by hand from how the core is built:
//
//   0x00 lda  $1, 5($31)
//   0x04 addq $1, 3, $2      depends on the lda
//   0x08 beq  $31, target    always taken; the predictor starts not-taken
//   0x0c lda  $3, 7($31)     wrong path, squashed by the flush
//   0x10 lda  $4, 9($31)     never fetched
//   0x14 lda  $5, 11($31)    never fetched
//   0x18 target: call_pal 0x555 (HALT); the word at 0x1c is 0 (padding)
//
// Columns: the two fetch slots (slot 1's next PC and valid bit), the two
// decode-to-dispatch slots (ff_), the two issue-to-execute ports (ex_).
//
//  0     reset just released: PC 0, the cache misses (address changed).
//  1     the miss is requested: BUS_LOAD MEM[0], accepted with tag 1.
//  1-6   ff_ hold the invalid packet of PC 0 (next PCs 4 and 8).
//  5     the line returns under tag 1 and is written at the edge.
//  6     hit: lda and addq in the fetch columns; fetch moves to 8.
//  7     the pair in ff_: dispatch, reorder-buffer tags 0 and 1; addq waits
//        on tag 0. PC 8 misses.
//  8     lda issues on port 1; MEM[8] requested (tag 1 is free again).
//  9     lda executes (ex_ port 1).
//  10    lda's result on completion bus 1; addq captures it at the edge.
//  11    lda retires: r1=5. addq is ready and issues.
//  12    addq executes; line 8 returns.
//  13    hit at 8: beq and lda $3 fetched, beq predicted not taken.
//  14    addq retires: r2=8. beq and lda $3 dispatch (tags 2, 3). PC 16 misses.
//  15    both ready: port 1 takes the larger age, which within a pair
//        dispatched together is slot 2's (lda $3); port 2 takes beq.
//        MEM[16] requested.
//  16    both execute: beq is taken to 0x18 while its predicted PC was 0xc,
//        so it is marked mispredicted.
//  17    both complete.
//  18    beq retires alone ("---"): flush. The wrong-path lda never retires.
//  19    everything after fetch is clear; fetch restarts at 0x18 and misses.
//  20    MEM[24] requested.
//  25    hit: HALT and the padding word (call_pal, not decoded as valid).
//  26    HALT dispatches (tag 0, as after reset); PC 0x20 misses.
//  27    HALT issues; MEM[32] requested.
//  28    HALT executes.  29 completes.  30 retires ("---").
//  31    halted and the load/store queue empty: status 2, the report.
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
    "\tlda\t$1, 5($31)\n"
    "\taddq\t$1, 3, $2\n"
    "\tbeq\t$31, target\n"
    "\tlda\t$3, 7($31)\n"
    "\tlda\t$4, 9($31)\n"
    "\tlda\t$5, 11($31)\n"
    "target:\n"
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
        "    6:    4:lda         4:addq    |   4:-       |   8:-       |   0:-       |   0:-       \n"
        "    7:   12:-          12:-       |   4:lda     |   8:addq    |   0:-       |   0:-       \n"
        "    8:   12:-          12:-       |  12:-       |  16:-       |   0:-       |   0:-       BUS_LOAD  MEM[8] accepted 1\n"
        "    9:   12:-          12:-       |  12:-       |  16:-       |   4:lda     |   0:-       \n"
        "   10:   12:-          12:-       |  12:-       |  16:-       |   0:-       |   0:-       \n"
        "   11:   12:-          12:-       |  12:-       |  16:-       |   0:-       |   0:-       r1=5  \n"
        "   12:   12:-          12:-       |  12:-       |  16:-       |   8:addq    |   0:-       \n"
        "   13:   12:beq        12:lda     |  12:-       |  16:-       |   0:-       |   0:-       \n"
        "   14:   20:-          20:-       |  12:beq     |  16:lda     |   0:-       |   0:-       r2=8  \n"
        "   15:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       BUS_LOAD  MEM[16] accepted 1\n"
        "   16:   20:-          20:-       |  20:-       |  24:-       |  16:lda     |  12:beq     \n"
        "   17:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       \n"
        "   18:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       \n"
        "   19:   28:-          28:-       |   0:-       |   0:-       |   0:-       |   0:-       \n"
        "   20:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       BUS_LOAD  MEM[24] accepted 1\n"
        "   21:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       \n"
        "   22:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       \n"
        "   23:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       \n"
        "   24:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       \n"
        "   25:   28:halt       28:call_pal|  28:-       |  32:-       |   0:-       |   0:-       \n"
        "   26:   36:-          36:-       |  28:halt    |  32:-       |   0:-       |   0:-       \n"
        "   27:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       BUS_LOAD  MEM[32] accepted 1\n"
        "   28:   36:-          36:-       |  36:-       |  40:-       |  28:halt    |   0:-       \n"
        "   29:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   30:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   31:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"    ;
// clang-format on

const std::string expected_writeback =
    "PC=0000000000000000, REG[ 1]=0000000000000005\n"
    "PC=0000000000000004, REG[ 2]=0000000000000008\n"
    "PC=0000000000000008, ---\n"
    "PC=0000000000000018, ---\n";

const std::string expected_report_tail =
    "@@@ Unified Memory contents hex on left, decimal on right: \n"
    "@@@\n"
    "@@@ mem[    0] = 40207402203f0005 : 4620820770161885189\n"
    "@@@ mem[    8] = 207f0007e7e00003 : 2341590365210935299\n"
    "@@@ mem[   16] = 20bf000b209f0009 : 2359604777557360649\n"
    "@@@ mem[   24] = 0000000000000555 : 1365\n"
    "@@@\n"
    "@@@\n"
    "@@                   452 : System halted\n"
    "@@\n"
    "@@@ System halted on HALT instruction\n"
    "@@@\n"
    "@@\n"
    "@@  32 cycles / 4 instrs = 8.000000 CPI\n"
    "@@\n"
    "@@  930.00 ns total time to execute\n"
    "@@\n"
    "\n";

TEST(CycleTrace, DependentPairAndMispredictedBranchLineByLine) {
  tl::expect_golden_trace<ooo::pipeline<>>({
      .program = program,
      .pipeline = expected_pipeline,
      .writeback = expected_writeback,
      .out = expected_report_tail,
      .registers = {{1, 5}, {2, 8}, {3, 0}},  // r3: the wrong-path lda never retires
      .max_cycles = 100,
  });
}

}  // namespace
