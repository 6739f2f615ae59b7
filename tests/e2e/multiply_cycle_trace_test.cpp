// Cycle-level traces of multiplies and their users through the real test
// bench, every line worked out by hand from how the back end is built. Fetch
// brings one pair of instructions every seven cycles, as in cycle_trace_test.
// Columns as in cycle_trace_test: fetch, the two ff_ slots, the two ex_ ports.
//
// 1. Reference configuration:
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
//
// 2. Four-entry reservation station: a chain of multiplies fills it, and the
//    front end waits while fewer than two entries are empty.
//
//   0x00 lda  $1, 3($31)       0x04 mulq $1, $1, $2
//   0x08 mulq $2, $1, $3       0x0c mulq $3, $1, $4
//   0x10 mulq $4, $1, $5       0x14 mulq $5, $1, $6
//   0x18 addq $6, 1, $7        0x1c addq $7, 1, $8
//   0x20 addq $31, 1, $9       0x24 addq $31, 2, $10
//   0x28 call_pal 0x555 (HALT)
//
//  Each multiply issues in the cycle after the product it waits for is on a
//  bus (18, 25, 32, 39) and leaves its product in lane 1 four cycles after it
//  executes.
//  21  mulq $5 and mulq $6 dispatch into entries 0 and 2 beside the waiting
//      mulq $4: one entry is left empty, so the front end stalls.
//  25  mulq $4 issues; 26 two entries empty again.
//  28  the addq pair dispatches: the station is full.
//  32  mulq $5 issues: one entry empty, still no dispatch; fetch holds at
//      0x20 though its line arrives in 33.
//  39  mulq $6 issues.  40 two entries empty: fetch goes on at 0x20.
//  41  addq $9 and addq $10 dispatch, both ready.  42 port 1 takes addq $10
//      (slot 2), port 2 addq $9.
//  46  mulq $6 retires (r6=729); addq $7 issues.  48 the HALT dispatches.
//  49  addq $7 retires; addq $8 and, on port 2, the HALT issue.
//  52  addq $8 and addq $9 retire together (slot 1 shows r8).
//  53  addq $10 retires; the HALT behind it waits.  54 it retires alone.
//  55  halted: status 2.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/golden_trace.h"

namespace {

using namespace coresim;
namespace tl = coresim::test;

using tl::trace_header;

TEST(MultiplyCycleTrace, ProductsTakeTheirLaneAndResultsWaitInOrder) {
  const tl::golden_trace t{
      // clang-format off
      .program = "\t.set noreorder\n\t.set nomacro\n\t.text\n"
                 "\tlda\t$1, 3($31)\n"
                 "\tmulq\t$1, $1, $2\n"
                 "\taddq\t$1, 4, $3\n"
                 "\tmulq\t$2, $1, $4\n"
                 "\taddq\t$3, $3, $5\n"
                 "\tmulq\t$3, 2, $6\n"
                 "\tmulq\t$5, $5, $7\n"
                 "\taddq\t$31, 1, $8\n"
                 "\taddq\t$8, $8, $9\n"
                 "\tcall_pal 0x555\n",
      .pipeline = trace_header +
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
        "   41:   44:-          44:-       |  44:-       |  48:-       |   0:-       |   0:-       \n",
      .writeback = "PC=0000000000000000, REG[ 1]=0000000000000003\n"
                   "PC=0000000000000004, REG[ 2]=0000000000000009\n"
                   "PC=0000000000000008, REG[ 3]=0000000000000007\n"
                   "PC=000000000000000c, REG[ 4]=000000000000001b\n"
                   "PC=0000000000000014, REG[ 6]=000000000000000e\n"
                   "PC=0000000000000018, REG[ 7]=00000000000000c4\n"
                   "PC=0000000000000020, REG[ 9]=0000000000000002\n"
                   "PC=0000000000000024, ---\n",
      .out = "@@@ Unified Memory contents hex on left, decimal on right: \n"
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
             "\n",
      .registers = {{1, 3}, {2, 9}, {3, 7}, {4, 27}, {5, 14}, {6, 14}, {7, 196}, {8, 1}, {9, 2}},
      // clang-format on
  };
  tl::expect_golden_trace<ooo::pipeline<ooo::reference_config>>(t);
}

TEST(MultiplyCycleTrace, FullFourEntryStationHoldsTheFrontEnd) {
  const tl::golden_trace t{
      // clang-format off
      .program = "\t.set noreorder\n\t.set nomacro\n\t.text\n"
                 "\tlda\t$1, 3($31)\n"
                 "\tmulq\t$1, $1, $2\n"
                 "\tmulq\t$2, $1, $3\n"
                 "\tmulq\t$3, $1, $4\n"
                 "\tmulq\t$4, $1, $5\n"
                 "\tmulq\t$5, $1, $6\n"
                 "\taddq\t$6, 1, $7\n"
                 "\taddq\t$7, 1, $8\n"
                 "\taddq\t$31, 1, $9\n"
                 "\taddq\t$31, 2, $10\n"
                 "\tcall_pal 0x555\n",
      .pipeline = trace_header +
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
        "   13:   12:mulq       12:mulq    |  12:-       |  16:-       |   0:-       |   0:-       \n"
        "   14:   20:-          20:-       |  12:mulq    |  16:mulq    |   0:-       |   0:-       \n"
        "   15:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       BUS_LOAD  MEM[16] accepted 1\n"
        "   16:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       \n"
        "   17:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       \n"
        "   18:   20:-          20:-       |  20:-       |  24:-       |   0:-       |   0:-       r2=9  \n"
        "   19:   20:-          20:-       |  20:-       |  24:-       |  12:mulq    |   0:-       \n"
        "   20:   20:mulq       20:mulq    |  20:-       |  24:-       |   0:-       |   0:-       \n"
        "   21:   28:-          28:-       |  20:mulq    |  24:mulq    |   0:-       |   0:-       \n"
        "   22:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       BUS_LOAD  MEM[24] accepted 1\n"
        "   23:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       \n"
        "   24:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       \n"
        "   25:   28:-          28:-       |  28:-       |  32:-       |   0:-       |   0:-       r3=27  \n"
        "   26:   28:-          28:-       |  28:-       |  32:-       |  16:mulq    |   0:-       \n"
        "   27:   28:addq       28:addq    |  28:-       |  32:-       |   0:-       |   0:-       \n"
        "   28:   36:-          36:-       |  28:addq    |  32:addq    |   0:-       |   0:-       \n"
        "   29:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       BUS_LOAD  MEM[32] accepted 1\n"
        "   30:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   31:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   32:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       r4=81  \n"
        "   33:   36:-          36:-       |  36:-       |  40:-       |  20:mulq    |   0:-       \n"
        "   34:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   35:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   36:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   37:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   38:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       \n"
        "   39:   36:-          36:-       |  36:-       |  40:-       |   0:-       |   0:-       r5=243  \n"
        "   40:   36:addq       36:addq    |  36:-       |  40:-       |  24:mulq    |   0:-       \n"
        "   41:   44:-          44:-       |  36:addq    |  40:addq    |   0:-       |   0:-       \n"
        "   42:   44:-          44:-       |  44:-       |  48:-       |   0:-       |   0:-       BUS_LOAD  MEM[40] accepted 1\n"
        "   43:   44:-          44:-       |  44:-       |  48:-       |  40:addq    |  36:addq    \n"
        "   44:   44:-          44:-       |  44:-       |  48:-       |   0:-       |   0:-       \n"
        "   45:   44:-          44:-       |  44:-       |  48:-       |   0:-       |   0:-       \n"
        "   46:   44:-          44:-       |  44:-       |  48:-       |   0:-       |   0:-       r6=729  \n"
        "   47:   44:halt       44:call_pal|  44:-       |  48:-       |  28:addq    |   0:-       \n"
        "   48:   52:-          52:-       |  44:halt    |  48:-       |   0:-       |   0:-       \n"
        "   49:   52:-          52:-       |  52:-       |  56:-       |   0:-       |   0:-       r7=730  BUS_LOAD  MEM[48] accepted 1\n"
        "   50:   52:-          52:-       |  52:-       |  56:-       |  32:addq    |  44:halt    \n"
        "   51:   52:-          52:-       |  52:-       |  56:-       |   0:-       |   0:-       \n"
        "   52:   52:-          52:-       |  52:-       |  56:-       |   0:-       |   0:-       r8=731  \n"
        "   53:   52:-          52:-       |  52:-       |  56:-       |   0:-       |   0:-       r10=2  \n"
        "   54:   52:call_pal   52:call_pal|  52:-       |  56:-       |   0:-       |   0:-       \n"
        "   55:   60:-          60:-       |  52:-       |  56:-       |   0:-       |   0:-       \n",
      .writeback = "PC=0000000000000000, REG[ 1]=0000000000000003\n"
                   "PC=0000000000000004, REG[ 2]=0000000000000009\n"
                   "PC=0000000000000008, REG[ 3]=000000000000001b\n"
                   "PC=000000000000000c, REG[ 4]=0000000000000051\n"
                   "PC=0000000000000010, REG[ 5]=00000000000000f3\n"
                   "PC=0000000000000014, REG[ 6]=00000000000002d9\n"
                   "PC=0000000000000018, REG[ 7]=00000000000002da\n"
                   "PC=000000000000001c, REG[ 8]=00000000000002db\n"
                   "PC=0000000000000024, REG[10]=0000000000000002\n"
                   "PC=0000000000000028, ---\n",
      .out = "@@@ Unified Memory contents hex on left, decimal on right: \n"
             "@@@\n"
             "@@@ mem[    0] = 4c210402203f0003 : 5485670228291420163\n"
             "@@@ mem[    8] = 4c6104044c410403 : 5503684636129166339\n"
             "@@@ mem[   16] = 4ca104064c810405 : 5521699043232777221\n"
             "@@@ mem[   24] = 40e0340840c03407 : 4674793623261295623\n"
             "@@@ mem[   32] = 43e0540a43e03409 : 4891001598389531657\n"
             "@@@ mem[   40] = 0000000000000555 : 1365\n"
             "@@@\n"
             "@@@\n"
             "@@                   692 : System halted\n"
             "@@\n"
             "@@@ System halted on HALT instruction\n"
             "@@@\n"
             "@@\n"
             "@@  56 cycles / 11 instrs = 5.090909 CPI\n"
             "@@\n"
             "@@  1650.00 ns total time to execute\n"
             "@@\n"
             "\n",
      .registers = {{1, 3}, {2, 9}, {3, 27}, {4, 81}, {5, 243}, {6, 729}, {7, 730}, {8, 731}, {9, 1},
                    {10, 2}},
      // clang-format on
  };
  tl::expect_golden_trace<ooo::pipeline<ooo::rs4_config>>(t);
}

}  // namespace
