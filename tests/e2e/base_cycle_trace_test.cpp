// The in-order core cycle by cycle through the real test bench, with every
// trace line, writeback line and report line worked out by hand:
//
//   0x00 lda  $1, 0x100($31)
//   0x04 stq  $1, 8($1)       MEM[0x108] = 0x100
//   0x08 ldq  $2, 8($1)       reads it back
//   0x0c bsr  $3, target      taken; writes the link 0x10 into r3
//   0x10 lda  $4, 1($31)      never fetched as valid
//   0x14 target: HALT         the high half of line 0x10
//
// Instruction k is fetched in cycle 5k and is in ID, EX, MEM and WB in the
// four cycles after; in those cycles the fetch repeats the next PC's line
// as a bubble. The bus carries a BUS_LOAD of the fetch line in every cycle
// except those with the store (cycle 8) or the load (13) in MEM. The BSR's
// target enters the PC at the end of its MEM cycle (18), so cycle 19 shows
// the line of 0x14, fetched as valid in cycle 20. The HALT's write-back
// cycle, 24, gives status 2: 25 cycles, 4 instructions counted before it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/golden_trace.h"
#include "tests/support/program_runner.h"
#include "tests/support/tools_support.h"

namespace {

namespace tl = coresim::test;
using coresim::test::program_run;
using coresim::test::run_base;

// The reset messages of the in-order harness: four edges, released at 36.
const std::string reset_output =
    "@@\n@@\n@@                     0  Asserting System reset......\n"
    "@@\n@@                    10 : System STILL at reset, can't show anything\n@@\n"
    "@@\n@@                    20 : System STILL at reset, can't show anything\n@@\n"
    "@@\n@@                    30 : System STILL at reset, can't show anything\n@@\n"
    "@@                    36  Deasserting System reset......\n@@\n@@\n";

// Assembles `source` into dir/program.mem.
void assemble_into(const tl::temp_dir& dir, const std::string& source) {
  tl::write_file(dir / "p.s", tl::program_prologue + source);
  const auto as = tl::assemble(tl::source_root(), dir / "p.s", dir / "program.mem");
  ASSERT_EQ(as.exit_code, 0) << as.err;
}

TEST(BaseCycleTrace, LoadStoreBranchAndHalt) {
  // clang-format off
  tl::expect_golden_trace<coresim::base::pipeline, coresim::base_harness>({
      .program = std::string(tl::program_prologue) +
                 "\tlda\t$1, 0x100($31)\n"
                 "\tstq\t$1, 8($1)\n"
                 "\tldq\t$2, 8($1)\n"
                 "\tbsr\t$3, target\n"
                 "\tlda\t$4, 1($31)\n"
                 "target:\n"
                 "\tcall_pal 0x555\n",
      .pipeline = tl::trace_header +
                  "    0:    4:lda     |   0:-       |   0:-       |   0:-       |   0:-       BUS_LOAD  MEM[0] accepted 1\n"
                  "    1:    8:-       |   4:lda     |   0:-       |   0:-       |   0:-       BUS_LOAD  MEM[0] accepted 1\n"
                  "    2:    8:-       |   8:-       |   4:lda     |   0:-       |   0:-       BUS_LOAD  MEM[0] accepted 1\n"
                  "    3:    8:-       |   8:-       |   8:-       |   4:lda     |   0:-       BUS_LOAD  MEM[0] accepted 1\n"
                  "    4:    8:-       |   8:-       |   8:-       |   8:-       |   4:lda     r1=256  BUS_LOAD  MEM[0] accepted 1\n"
                  "    5:    8:stq     |   8:-       |   8:-       |   8:-       |   8:-       BUS_LOAD  MEM[0] accepted 1\n"
                  "    6:   12:-       |   8:stq     |   8:-       |   8:-       |   8:-       BUS_LOAD  MEM[8] accepted 1\n"
                  "    7:   12:-       |  12:-       |   8:stq     |   8:-       |   8:-       BUS_LOAD  MEM[8] accepted 1\n"
                  "    8:   12:-       |  12:-       |  12:-       |   8:stq     |   8:-       BUS_STORE MEM[264] = 256 accepted 1\n"
                  "    9:   12:-       |  12:-       |  12:-       |  12:-       |   8:stq     BUS_LOAD  MEM[8] accepted 1\n"
                  "   10:   12:ldq     |  12:-       |  12:-       |  12:-       |  12:-       BUS_LOAD  MEM[8] accepted 1\n"
                  "   11:   16:-       |  12:ldq     |  12:-       |  12:-       |  12:-       BUS_LOAD  MEM[8] accepted 1\n"
                  "   12:   16:-       |  16:-       |  12:ldq     |  12:-       |  12:-       BUS_LOAD  MEM[8] accepted 1\n"
                  "   13:   16:-       |  16:-       |  16:-       |  12:ldq     |  12:-       BUS_LOAD  MEM[264] accepted 1\n"
                  "   14:   16:-       |  16:-       |  16:-       |  16:-       |  12:ldq     r2=256  BUS_LOAD  MEM[8] accepted 1\n"
                  "   15:   16:bsr     |  16:-       |  16:-       |  16:-       |  16:-       BUS_LOAD  MEM[8] accepted 1\n"
                  "   16:   20:-       |  16:bsr     |  16:-       |  16:-       |  16:-       BUS_LOAD  MEM[16] accepted 1\n"
                  "   17:   20:-       |  20:-       |  16:bsr     |  16:-       |  16:-       BUS_LOAD  MEM[16] accepted 1\n"
                  "   18:   20:-       |  20:-       |  20:-       |  16:bsr     |  16:-       BUS_LOAD  MEM[16] accepted 1\n"
                  "   19:   24:-       |  20:-       |  20:-       |  20:-       |  16:bsr     r3=16  BUS_LOAD  MEM[16] accepted 1\n"
                  "   20:   24:halt    |  24:-       |  20:-       |  20:-       |  20:-       BUS_LOAD  MEM[16] accepted 1\n"
                  "   21:   28:-       |  24:halt    |  24:-       |  20:-       |  20:-       BUS_LOAD  MEM[24] accepted 1\n"
                  "   22:   28:-       |  28:-       |  24:halt    |  24:-       |  20:-       BUS_LOAD  MEM[24] accepted 1\n"
                  "   23:   28:-       |  28:-       |  28:-       |  24:halt    |  24:-       BUS_LOAD  MEM[24] accepted 1\n"
                  "   24:   28:-       |  28:-       |  28:-       |  28:-       |  24:halt    BUS_LOAD  MEM[24] accepted 1\n",
      .writeback = "PC=0000000000000000, REG[ 1]=0000000000000100\n"
                   "PC=0000000000000004, ---\n"
                   "PC=0000000000000008, REG[ 2]=0000000000000100\n"
                   "PC=000000000000000c, REG[ 3]=0000000000000010\n"
                   "PC=0000000000000014, ---\n",
      // The image, and the stored word at 0x108.
      .out = reset_output +
             "@@@ Unified Memory contents hex on left, decimal on right: \n"
             "@@@\n"
             "@@@ mem[    0] = b4210008203f0100 : 12979655635959218432\n"
             "@@@ mem[    8] = d0600001a4410008 : 15015001164703924232\n"
             "@@@ mem[   16] = 00000555209f0001 : 5863177650177\n"
             "@@@\n"
             "@@@ mem[  264] = 0000000000000100 : 256\n"
             "@@@\n"
             "@@@\n"
             "@@                   282 : System halted\n@@\n"
             "@@@ System halted on HALT instruction\n@@@\n@@\n"
             "@@  25 cycles / 4 instrs = 6.250000 CPI\n@@\n"
             "@@  720.00 ns total time to execute\n@@\n\n",
      .out_from = "",
      .registers = {{1, 0x100}, {2, 0x100}, {3, 0x10}, {4, 0}},
      .max_cycles = 1000,
  });
  // clang-format on
}

// Runs that end on an error status: the cycle and the text of the report,
// and the last trace line, which shows what ended the run.
TEST(BaseCycleTrace, ErrorPathsEndTheRunWithTheirReport) {
  struct error_case {
    const char* name;
    const char* source;
    const char* reason;
    const char* counts;     // the cycle report
    const char* last_line;  // the last trace line
    const char* writeback;
  };
  const error_case cases[] = {
      {"illegal instruction: status 3 in its write-back cycle, and its result is still written",
       "\tlda\t$1, 5($31)\n"
       "\taddl\t$1, $1, $3\n"  // not in the subset; its group gives it Rc and ADDQ
       "\tcall_pal 0x555\n",
       "@@@ System halted on illegal instruction\n",
       "@@  10 cycles / 1 instrs = 10.000000 CPI\n@@\n@@  270.00 ns total time to execute\n",
       "    9:   12:-       |  12:-       |  12:-       |  12:-       |   8:-       r3=10  BUS_LOAD  MEM[8] accepted 1",
       "PC=0000000000000000, REG[ 1]=0000000000000005\n"},
      {"jump to 0x10000: the fetch is rejected in the jump's write-back cycle",
       "\tlda\t$1, 0x4000($31)\n"
       "\taddq\t$1, $1, $1\n"
       "\taddq\t$1, $1, $1\n"
       "\tjmp\t$31, ($1)\n"
       "\tcall_pal 0x555\n",
       "@@@ System halted on memory error\n",
       "@@  20 cycles / 3 instrs = 6.666667 CPI\n@@\n@@  570.00 ns total time to execute\n",
       "   19: 65540:-       |  20:-       |  20:-       |  20:-       |  16:jsr     BUS_LOAD  MEM[65536] rejected",
       "PC=0000000000000000, REG[ 1]=0000000000004000\n"
       "PC=0000000000000004, REG[ 1]=0000000000008000\n"
       "PC=0000000000000008, REG[ 1]=0000000000010000\n"
       "PC=000000000000000c, ---\n"},
      {"load from an address that is not a multiple of 8: rejected in its memory cycle",
       "\tlda\t$1, 0x104($31)\n"
       "\tldq\t$2, 0($1)\n"
       "\tcall_pal 0x555\n",
       "@@@ System halted on memory error\n",
       "@@  9 cycles / 1 instrs = 9.000000 CPI\n@@\n@@  240.00 ns total time to execute\n",
       "    8:   12:-       |  12:-       |  12:-       |   8:ldq     |   8:-       BUS_LOAD  MEM[260] rejected",
       "PC=0000000000000000, REG[ 1]=0000000000000104\n"},
      {"HALT in the last word: the fetch after it is rejected before it completes",
       "\tbr\t$31, last\n"
       "\t.org 0xfffc\n"
       "last:\tcall_pal 0x555\n",
       "@@@ System halted on memory error\n",
       "@@  7 cycles / 1 instrs = 7.000000 CPI\n@@\n@@  180.00 ns total time to execute\n",
       "    6: 65540:-       |65536:halt    |65536:-       |   8:-       |   8:-       BUS_LOAD  MEM[65536] rejected",
       "PC=0000000000000000, ---\n"},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    tl::temp_dir dir("coresim-base-error");
    assemble_into(dir, c.source);
    const program_run r = run_base(dir, 1000);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.settle_mismatches, 0u);
    EXPECT_NE(r.out.find(std::string("@@\n") + c.reason + "@@@\n@@\n" + c.counts + "@@\n\n"),
              std::string::npos)
        << r.out;
    const auto last = r.pipeline.rfind('\n', r.pipeline.size() - 2) + 1;
    EXPECT_EQ(r.pipeline.substr(last), std::string(c.last_line) + "\n");
    EXPECT_EQ(r.writeback, c.writeback);
  }
}

}  // namespace

namespace {

// A branch to itself: nothing in the core ends the run.
TEST(BaseCycleTrace, BranchToItselfRunsOn) {
  tl::temp_dir dir("coresim-base-loop");
  assemble_into(dir, "self:\tbr\t$31, self\n\tcall_pal 0x555\n");
  const program_run r = run_base(dir, 2000);
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(r.settle_mismatches, 0u);
  EXPECT_EQ(r.instr_count, 400u);
  EXPECT_EQ(r.out.find("System halted"), std::string::npos);
  std::string want;
  for (int k = 0; k < 400; ++k) want += "PC=0000000000000000, ---\n";
  EXPECT_EQ(r.writeback, want);
}

}  // namespace
