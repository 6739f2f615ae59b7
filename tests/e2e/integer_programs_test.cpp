// Every program in programs/ (but the long benchmark loop) runs from reset to
// its HALT on the out-of-order core, in every named configuration, through
// the real test bench; its final architectural registers and memory must
// equal the reference emulator's, every cycle must settle the same twice, and
// every configuration must retire the same number of instructions.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/reference_check.h"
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
  tl::reference_state ref;
  ASSERT_NO_FATAL_FAILURE(tl::run_reference(dir, ref));
  tl::expect_every_config_matches_reference(dir, ref, 200000);
}

INSTANTIATE_TEST_SUITE_P(Programs, IntegerProgram,
                         ::testing::Values("arith", "branches", "callloop", "calls", "compare", "loop",
                                           "memory", "mispredict", "mulchain", "mulq", "shift", "store_load",
                                           "copy", "jump_next", "store_burst"));

}  // namespace
