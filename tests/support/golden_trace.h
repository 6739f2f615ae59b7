// A short program whose whole run is worked out by hand, cycle by cycle:
// every line of "pipeline.out" and "writeback.out", the report and the
// registers at the end. One table entry per program:
//
//   const tl::golden_trace t{.program = ..., .pipeline = tl::trace_header + ..., ...};
//   tl::expect_golden_trace<ooo::pipeline<ooo::rs4_config>>(t);
//   tl::expect_golden_trace<base::pipeline, base_harness>(t);
//
// For the test sources only: it assembles with the scripts of the source tree.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/support/tools_support.h"

namespace coresim::test {

// The two title lines of "pipeline.out".
inline const std::string trace_header =
    std::string(76, ' ') + "D-MEM Bus &\n" +
    "Cycle:      IF      |     ID      |     EX      |     MEM     |     WB      Reg Result\n";

// The first lines of an assembly program of the subset: no reordering, no macros.
inline constexpr const char* program_prologue = "\t.set noreorder\n\t.set nomacro\n\t.text\n";

struct golden_trace {
  std::string program;  // the whole assembly source
  std::string pipeline, writeback;
  // Standard output from the first `out_from` on; "" for all of it, reset
  // messages included.
  std::string out;
  const char* out_from = "@@@ Unified Memory";
  // Committed values at the end.
  std::vector<std::pair<uint8_t, uint64_t>> registers;
  uint64_t max_cycles = 200;
};

// Assembles the program, runs it on processor P under harness H through the
// real test bench and compares every output with the hand-derived one.
template <class P, harness_config H = ooo_harness>
void expect_golden_trace(const golden_trace& t) {
  temp_dir dir("coresim-golden");
  write_file(dir / "prog.s", t.program);
  const command_result as = assemble(source_root(), dir / "prog.s", dir / "program.mem");
  ASSERT_EQ(as.exit_code, 0) << as.err;

  const program_run r = run_program<P, H>(dir, t.max_cycles);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.settle_mismatches, 0u);
  for (const auto& [reg, v] : t.registers) EXPECT_EQ(r.registers[reg], v) << "r" << int(reg);
  expect_same_lines(r.pipeline, t.pipeline, "pipeline.out");
  EXPECT_EQ(r.writeback, t.writeback);

  const auto report = r.out.find(t.out_from);
  ASSERT_NE(report, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(report), t.out);
}

}  // namespace coresim::test
