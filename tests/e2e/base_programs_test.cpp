// Whole programs on the in-order core through the real test bench: each runs
// to its HALT with the reference emulator's final memory and registers, every
// cycle settles the same twice, and the core completes one instruction every
// fifth cycle, so a run of n instructions ends in cycle 5n.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pipeline.h"
#include "tests/support/program_runner.h"
#include "tests/support/reference_check.h"
#include "tests/support/tools_support.h"

namespace {

namespace fs = std::filesystem;
namespace tl = coresim::test;
using coresim::test::program_run;
using coresim::test::run_base;

// Runs dir/program.mem on the in-order core and on the reference.
void expect_matches_reference(const tl::temp_dir& dir) {
  tl::reference_state ref;
  ASSERT_NO_FATAL_FAILURE(tl::run_reference(dir, ref));
  const program_run r = run_base(dir);
  if (!tl::expect_matches_reference(r, ref)) return;
  // The HALT is counted at the edge after the report: n - 1 of n instructions.
  const std::string counts = "@@  " + std::to_string(5 * (r.instr_count + 1)) + " cycles / " +
                             std::to_string(r.instr_count) + " instrs = ";
  EXPECT_NE(r.out.find(counts), std::string::npos) << r.out;
}

std::vector<std::string> program_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tl::source_root() / "programs"))
    if (entry.path().extension() == ".s") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class BaseProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(BaseProgram, MatchesTheReference) {
  tl::temp_dir dir("coresim-base-prog");
  const auto as = tl::assemble(tl::source_root(), tl::source_root() / "programs" / (GetParam() + ".s"),
                               dir / "program.mem");
  ASSERT_EQ(as.exit_code, 0) << as.err;
  expect_matches_reference(dir);
}

INSTANTIATE_TEST_SUITE_P(Programs, BaseProgram, ::testing::ValuesIn(program_names()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// Both cores complete the same instructions of every program. The
// out-of-order report follows the
// cycle in which the HALT retired, so its count includes the HALT; the
// in-order report comes in the HALT's write-back cycle, before the edge that
// counts it.
TEST(BaseProgramCounts, EqualTheOutOfOrderCoresRetiredCount) {
  for (const std::string& name : program_names()) {
    SCOPED_TRACE(name);
    tl::temp_dir dir("coresim-base-count");
    ASSERT_EQ(
        tl::assemble(tl::source_root(), tl::source_root() / "programs" / (name + ".s"), dir / "program.mem")
            .exit_code,
        0);
    const program_run r = run_base(dir);
    const program_run o = coresim::test::run_ooo(dir, 1'000'000);
    EXPECT_TRUE(o.ended);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.instr_count + 1, o.instr_count);
  }
}

// build/base/coresim, run as a user runs it in a directory holding
// "program.mem", writes what the test bench writes for the in-order core.
TEST(BaseCoresimProgram, WritesWhatTheInOrderTestBenchWrites) {
  tl::temp_dir dir("coresim-base-app");
  ASSERT_EQ(tl::assemble(tl::source_root(), tl::source_root() / "programs" / "calls.s", dir / "program.mem")
                .exit_code,
            0);
  const program_run r = run_base(dir);
  ASSERT_TRUE(r.ended);
  const auto app = tl::run_command("cd " + tl::shell_quote(dir.path().string()) + " && " +
                                   tl::shell_quote(std::string(CORESIM_BINARY_DIR) + "/base/coresim"));
  EXPECT_EQ(app.exit_code, 0) << app.err;
  EXPECT_EQ(app.err, "");
  EXPECT_EQ(app.out, r.out);
  EXPECT_EQ(tl::read_file(dir / "pipeline.out"), r.pipeline);
  EXPECT_EQ(tl::read_file(dir / "writeback.out"), r.writeback);
}

}  // namespace
