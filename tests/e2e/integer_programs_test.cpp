// Every program in programs/ (but the long benchmark loop) runs from reset to
// its HALT on the out-of-order core, in every named configuration, through
// the real test bench; its final architectural registers and memory must
// equal the reference emulator's, every cycle must settle the same twice, and
// every configuration must retire the same number of instructions.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "core/pipeline.h"
#include "testbench/testbench.h"
#include "tests/support/settle_checker.h"
#include "tests/support/tools_support.h"

namespace {

using namespace coresim;
using namespace coresim::ooo;
namespace tl = coresim::tools;

struct outcome {
  bool ended = false;
  int exit_status = -1;
  uint64_t settle_mismatches = 0;
  uint32_t instr_count = 0;
  std::string registers;
  std::string report;
};

template <core_config C>
outcome run_on_core(const tl::temp_dir& dir) {
  const std::string report_path = (dir / "report.txt").string();
  std::FILE* out = std::fopen(report_path.c_str(), "w");
  outcome o;
  {
    testbench<test::settle_checker<pipeline<C>>> tb(
        {.program = (dir / "program.mem").string(),
         .pipeline = (dir / "pipeline.out").string(),
         .writeback = (dir / "writeback.out").string(),
         .out = out,
         .err = stderr});
    const run_status s = tb.run(200000);
    o.ended = s.ended;
    o.exit_status = s.exit_status;
    o.settle_mismatches = tb.processor().mismatches();
    o.instr_count = tb.instr_count();
    std::array<uint64_t, 32> regs{};
    for (uint8_t r = 0; r < 32; ++r) regs[r] = tb.processor().core().architectural_register(r);
    o.registers = tl::format_registers(regs);
  }
  std::fclose(out);
  o.report = tl::read_file(report_path);
  return o;
}

// The memory dump of a final report: from the line after the heading to the
// line before the halt message.
std::string memory_dump_of(const std::string& report) {
  const std::string heading = "decimal on right: \n";
  const auto from = report.find(heading);
  if (from == std::string::npos) return {};
  const auto begin = from + heading.size();
  const auto end = report.find("@@  ", begin);
  return report.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

using runner = outcome (*)(const tl::temp_dir&);
const std::map<std::string, runner> configurations = {
    {"reference", run_on_core<reference_config>},
    {"rob32", run_on_core<rob32_config>},
    {"rob16", run_on_core<rob16_config>},
    {"rs4", run_on_core<rs4_config>},
    {"pht32", run_on_core<pht32_config>},
    {"small_tables", run_on_core<small_tables_config>},
    {"final_revision", run_on_core<final_revision_config>},
    {"earlier_a", run_on_core<earlier_a_config>},
    {"earlier_b", run_on_core<earlier_b_config>},
};

class IntegerProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(IntegerProgram, MatchesReferenceRegistersInEveryConfiguration) {
  const std::string name = GetParam();
  tl::temp_dir dir("coresim-int");
  const auto as = tl::assemble(tl::source_root(), tl::source_root() / "programs" / (name + ".s"),
                               dir / "program.mem");
  ASSERT_EQ(as.exit_code, 0) << as.err;
  const auto ref = tl::reference_run(tl::source_root(), dir / "program.mem", true);
  ASSERT_EQ(ref.exit_code, 0) << ref.err;
  const std::string ref_regs = ref.out.substr(ref.out.find("r0="));
  const std::string ref_dump = ref.out.substr(0, ref.out.find("r0="));

  uint32_t retired = 0;
  for (const auto& [config, run] : configurations) {
    SCOPED_TRACE(config);
    const outcome o = run(dir);
    EXPECT_TRUE(o.ended) << "no HALT within the cycle bound";
    if (!o.ended) continue;
    EXPECT_EQ(o.exit_status, 0);
    EXPECT_EQ(o.settle_mismatches, 0u);
    EXPECT_NE(o.report.find("@@@ System halted on HALT instruction\n"), std::string::npos) << o.report;
    EXPECT_EQ(o.registers, ref_regs);
    EXPECT_EQ(memory_dump_of(o.report), ref_dump);
    if (retired == 0) retired = o.instr_count;
    EXPECT_EQ(o.instr_count, retired) << "retired count differs between configurations";
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, IntegerProgram,
                         ::testing::Values("arith", "branches", "callloop", "calls", "compare", "loop", "memory",
                                           "mispredict", "mulchain", "mulq", "shift", "store_load", "copy",
                                           "store_burst"));

}  // namespace
