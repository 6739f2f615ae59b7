// Every program in programs/ (but the long benchmark loop) runs from reset to
// its HALT on the out-of-order core, in every named configuration, through
// the real test bench; its final architectural registers and memory must
// equal the reference emulator's, every cycle must settle the same twice, and
// every configuration must retire the same number of instructions.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/tools_support.h"

namespace {

using namespace coresim;
using namespace coresim::ooo;
namespace tl = coresim::test;

class IntegerProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(IntegerProgram, MatchesReferenceRegistersInEveryConfiguration) {
  const std::string name = GetParam();
  tl::temp_dir dir("coresim-int");
  const auto as =
      tl::assemble(tl::source_root(), tl::source_root() / "programs" / (name + ".s"), dir / "program.mem");
  ASSERT_EQ(as.exit_code, 0) << as.err;
  const auto ref = tl::reference_run(tl::source_root(), dir / "program.mem", true);
  ASSERT_EQ(ref.exit_code, 0) << ref.err;
  const std::string ref_regs = ref.out.substr(ref.out.find("r0="));
  const std::string ref_dump = ref.out.substr(0, ref.out.find("r0="));

  uint32_t retired = 0;
  for (const test::config_run& c : test::run_every_config(dir, 200000)) {
    SCOPED_TRACE(c.config);
    const test::program_run& o = c.run;
    EXPECT_TRUE(o.ended) << "no HALT within the cycle bound";
    if (!o.ended) continue;
    EXPECT_EQ(o.exit_status, 0);
    EXPECT_EQ(o.settle_mismatches, 0u);
    EXPECT_TRUE(o.halted()) << o.out;
    EXPECT_EQ(o.register_lines(), ref_regs);
    EXPECT_EQ(o.memory_dump(), ref_dump);
    if (retired == 0) retired = o.instr_count;
    EXPECT_EQ(o.instr_count, retired) << "retired count differs between configurations";
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, IntegerProgram,
                         ::testing::Values("arith", "branches", "callloop", "calls", "compare", "loop",
                                           "memory", "mispredict", "mulchain", "mulq", "shift", "store_load",
                                           "copy", "jump_next", "store_burst"));

}  // namespace
