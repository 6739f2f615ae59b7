// Cycle-level trace of multiplies and their users through the real test
// bench, every line worked out by hand from how the back end is built. Fetch
// brings one pair of instructions every seven cycles, as in cycle_trace_test.
//
//   0x00 lda  $1, 3($31)
//   0x04 mulq $1, $1, $2      waits for the lda
//   0x08 addq $1, 4, $3
//   0x0c mulq $2, $1, $4      waits for the first product
//   0x10 addq $3, $3, $5
//   0x14 mulq $3, 2, $6       literal form
//   0x18 mulq $5, $5, $7      issues on port 2, so it multiplies in lane 2
//   0x1c addq $31, 1, $8      completes early, retires only behind 0x18
//   0x20 addq $8, $8, $9      takes $8 from the reorder buffer
//   0x24 call_pal 0x555 (HALT)
//
// Columns as in cycle_trace_test: fetch, the two ff_ slots, the two ex_ ports.
//
//  7   lda (tag 0) and mulq (tag 1) dispatch; the mulq waits on tag 0.
//  8   lda issues.  9 it executes.  10 tag 0 on bus 1: the mulq takes both
//      operands at the edge.
//  11  lda retires (r1=3); the mulq issues.  12 it starts in lane 1's multiplier.
//  14  addq $3 (tag 2) and mulq $4 (tag 3, waiting on tag 1) dispatch.
//  15  the addq issues on port 1.
//  16  tag 1's product leaves the last multiplier stage and takes lane 1:
//      the addq is refused and stays in ex_ port 1 for a second cycle.
//  17  the addq executes; tag 1 on bus 1 wakes mulq $4.
//  18  mulq $2 retires (r2=9); mulq $4 issues.  19 it starts; the addq
//      retires (r3=7).
//  21  addq $5 (tag 4) and mulq $6 (tag 5) dispatch, both ready: $3 is in
//      the register file.
//  22  port 1 takes the larger age, the slot-2 mulq; port 2 the addq.
//  23  mulq $4's product takes lane 1: mulq $6 waits in ex_ port 1, while
//      the addq executes in lane 2.  24 mulq $6 starts.
//  25  tags 3 and 4 retire together (slot 1 shows r4=27).
//  28  mulq $7 (tag 6) and addq $8 (tag 7) dispatch; mulq $6's product
//      leaves lane 1.
//  29  both ready: port 1 the slot-2 addq, port 2 the mulq.
//  30  the addq executes and the mulq starts in lane 2's multiplier;
//      mulq $6 retires (r6=14).
//  31  tag 7 on bus 1: complete, and ready in the rename map, but it waits
//      behind tag 6.
//  34  lane 2's product.  35 tag 6 on bus 2; addq $9 (tag 8) and the HALT
//      (tag 9) dispatch. $8's tag is ready, so its value comes from the
//      reorder buffer and the addq $9 is ready at once.
//  36  tags 6 and 7 retire together (r7=196); the HALT (slot 2, larger age)
//      issues on port 1, addq $9 on port 2.
//  37  both execute.  38 both complete.
//  39  addq $9 retires (r9=2); the HALT behind it may not retire in slot 2.
//  40  the HALT retires alone.  41 halted, the load/store queue empty: status 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/pipeline.h"
#include "testbench/testbench.h"
#include "tests/support/settle_checker.h"
#include "tests/support/tools_support.h"

namespace {

using namespace coresim;
namespace tl = coresim::tools;

constexpr const char* program =
    "\t.set noreorder\n"
    "\t.set nomacro\n"
    "\t.text\n"
    "\tlda\t$1, 3($31)\n"
    "\tmulq\t$1, $1, $2\n"
    "\taddq\t$1, 4, $3\n"
    "\tmulq\t$2, $1, $4\n"
    "\taddq\t$3, $3, $5\n"
    "\tmulq\t$3, 2, $6\n"
    "\tmulq\t$5, $5, $7\n"
    "\taddq\t$31, 1, $8\n"
    "\taddq\t$8, $8, $9\n"
    "\tcall_pal 0x555\n";

const std::string expected_pipeline =
    std::string(76, ' ') + "D-MEM Bus &\n" +
    "Cycle:      IF      |     ID      |     EX      |     MEM     |     WB      Reg Result\n" +
        "    0:    4:-           4:-       |   0:-       |   0:-       |   0:-       |   0:-       \n"
        "    1:    4:-           4:-       |   4:-       |   8:-       |   0:-       |   0:-       BUS_LOAD  MEM[0] accepted 1\n"
        "    2:    4:-           4:-       |   4:-       |   8:-       |   0:-       |   0:-       \n"
        "    3:    4:-           4:-       |   4:-       |   8:-       |   0:-       |   0:-       \n"
        "    4:    4:-           4:-       |   4:-       |   8:-       |   0:-       |   0:-       \n"
        "    5:    4:-           4:-       |   4:-       |   8:-       |   0:-       |   0:-       \n"
        "    6:    4:lda         4:mulq    |   4:-       |   8:-       |   0:-       |   0:-       \n"
        "    7:   12:-          12:-       |   4:lda     |   8:mulq    |   0:-       |   0:-       \n"
        "    8:   12:-          12:-       |  12:-       |  16:-       |   0:-       |   0:-       BUS_LOAD  MEM[8] accepted 1\n"
        "    9:   12:-          12:-       |  12:-       |  16:-       |   4:lda     |   0:-       \n"
        "   10:   12:-          12:-       |  12:-       |  16:-       |   0:-       |   0:-       \n"
        "   11:   12:-          12:-       |  12:-       |  16:-       |   0:-       |   0:-       r1=3  \n"
        "   12:   12:-          12:-       |  12:-       |  16:-       |   8:mulq    |   0:-       \n"
        "   13:   12:addq       12:mulq    |  12:-       |  16:-       |   0:-       |   0:-       \n"
        "   14:   20:-          20:-       |  12:addq    |  16:mulq    |   0:-       |   0:-       \n"
        "   15:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       BUS_LOAD  MEM[16] accepted 1\n"
        "   16:   20:-          20:-       |  20:-       |  24:-       |  12:addq    |   0:-       \n"
        "   17:   20:-          20:-       |  20:-       |  24:-       |  12:addq    |   0:-       \n"
        "   18:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       r2=9  \n"
        "   19:   20:-          20:-       |  20:-       |  24:-       |  16:mulq    |   0:-       r3=7  \n"
        "   20:   20:addq       20:mulq    |  20:-       |  24:-       |   0:-       |   0:-       \n"
        "   21:   28:-          28:-       |  20:addq    |  24:mulq    |   0:-       |   0:-       \n"
        "   22:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       BUS_LOAD  MEM[24] accepted 1\n"
        "   23:   28:-          28:-       |  28:-       |  32:-       |  24:mulq    |  20:addq    \n"
        "   24:   28:-          28:-       |  28:-       |  32:-       |  24:mulq    |   0:-       \n"
        "   25:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       r4=27  \n"
        "   26:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       \n"
        "   27:   28:mulq       28:addq    |  28:-       |  32:-       |   0:-       |   0:-       \n"
        "   28:   36:-          36:-       |  28:mulq    |  32:addq    |   0:-       |   0:-       \n"
        "   29:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       BUS_LOAD  MEM[32] accepted 1\n"
        "   30:   36:-          36:-       |  36:-       |  40:-       |  32:addq    |  28:mulq    r6=14  \n"
        "   31:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   32:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   33:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   34:   36:addq       36:halt    |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   35:   44:-          44:-       |  36:addq    |  40:halt    |   0:-       |   0:-       \n"
        "   36:   44:-          44:-       |  44:-       |  48:-       |   0:-       |   0:-       r7=196  BUS_LOAD  MEM[40] accepted 1\n"
        "   37:   44:-          44:-       |  44:-       |  48:-       |  40:halt    |  36:addq    \n"
        "   38:   44:-          44:-       |  44:-       |  48:-       |   0:-       |   0:-       \n"
        "   39:   44:-          44:-       |  44:-       |  48:-       |   0:-       |   0:-       r9=2  \n"
        "   40:   44:-          44:-       |  44:-       |  48:-       |   0:-       |   0:-       \n"
        "   41:   44:-          44:-       |  44:-       |  48:-       |   0:-       |   0:-       \n";

const std::string expected_writeback =
    "PC=0000000000000000, REG[ 1]=0000000000000003\n"
    "PC=0000000000000004, REG[ 2]=0000000000000009\n"
    "PC=0000000000000008, REG[ 3]=0000000000000007\n"
    "PC=000000000000000c, REG[ 4]=000000000000001b\n"
    "PC=0000000000000014, REG[ 6]=000000000000000e\n"
    "PC=0000000000000018, REG[ 7]=00000000000000c4\n"
    "PC=0000000000000020, REG[ 9]=0000000000000002\n"
    "PC=0000000000000024, ---\n";

const std::string expected_report_tail =
    "@@@ Unified Memory contents hex on left, decimal on right: \n"
    "@@@\n"
    "@@@ mem[    0] = 4c210402203f0003 : 5485670228291420163\n"
    "@@@ mem[    8] = 4c41040440209403 : 5494677436670972931\n"
    "@@@ mem[   16] = 4c60540640630405 : 5503491130473513989\n"
    "@@@ mem[   24] = 43e034084ca50407 : 4890966405574624263\n"
    "@@@ mem[   32] = 0000055541080409 : 5863721403401\n"
    "@@@\n"
    "@@@\n"
    "@@                   552 : System halted\n"
    "@@\n"
    "@@@ System halted on HALT instruction\n"
    "@@@\n"
    "@@\n"
    "@@  42 cycles / 10 instrs = 4.200000 CPI\n"
    "@@\n"
    "@@  1230.00 ns total time to execute\n"
    "@@\n"
    "\n";

TEST(MultiplyCycleTrace, ProductsTakeTheirLaneAndResultsWaitInOrderLineByLine) {
  tl::temp_dir dir("coresim-mult-cycle");
  tl::write_file(dir / "mult.s", program);
  const auto as = tl::assemble(tl::source_root(), dir / "mult.s", dir / "program.mem");
  ASSERT_EQ(as.exit_code, 0) << as.err;

  const std::string out_path = (dir / "stdout.txt").string();
  std::FILE* out = std::fopen(out_path.c_str(), "w");
  uint64_t mismatches = 0;
  {
    testbench<test::settle_checker<ooo::pipeline<>>> tb({.program = (dir / "program.mem").string(),
                                                         .pipeline = (dir / "pipeline.out").string(),
                                                         .writeback = (dir / "writeback.out").string(),
                                                         .out = out,
                                                         .err = stderr});
    const run_status s = tb.run(100);
    EXPECT_TRUE(s.ended);
    EXPECT_EQ(s.exit_status, 0);
    mismatches = tb.processor().mismatches();
    const auto& core = tb.processor().core();
    const uint64_t expected_regs[][2] = {{1, 3}, {2, 9}, {3, 7}, {4, 27}, {5, 14},
                                         {6, 14}, {7, 196}, {8, 1}, {9, 2}};
    for (const auto& r : expected_regs)
      EXPECT_EQ(core.architectural_register(static_cast<uint8_t>(r[0])), r[1]) << "r" << r[0];
  }
  std::fclose(out);
  EXPECT_EQ(mismatches, 0u);

  const std::string pipeline_out = tl::read_file(dir / "pipeline.out");
  // Line by line, so that a failure names the first cycle that differs.
  std::size_t at_e = 0, at_g = 0;
  for (int line = 0;; ++line) {
    const auto end_e = expected_pipeline.find('\n', at_e);
    const auto end_g = pipeline_out.find('\n', at_g);
    const std::string e = expected_pipeline.substr(at_e, end_e - at_e);
    const std::string g =
        end_g == std::string::npos ? pipeline_out.substr(at_g) : pipeline_out.substr(at_g, end_g - at_g);
    ASSERT_EQ(g, e) << "pipeline.out line " << line + 1;
    if (end_e == std::string::npos) break;
    at_e = end_e + 1;
    at_g = end_g == std::string::npos ? pipeline_out.size() : end_g + 1;
  }
  EXPECT_EQ(pipeline_out, expected_pipeline);
  EXPECT_EQ(tl::read_file(dir / "writeback.out"), expected_writeback);

  const std::string stdout_text = tl::read_file(out_path);
  const auto report = stdout_text.find("@@@ Unified Memory");
  ASSERT_NE(report, std::string::npos);
  EXPECT_EQ(stdout_text.substr(report), expected_report_tail);
}

}  // namespace
