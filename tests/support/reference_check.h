// The one comparison of a whole run with the reference emulator: the run
// reaches its HALT with exit status 0, every settle agrees with itself, and
// the final architectural registers and memory are the emulator's.
//
//   test::reference_state ref;
//   ASSERT_NO_FATAL_FAILURE(test::run_reference(dir, ref));
//   test::expect_matches_reference(test::run_base(dir), ref);
//   const uint32_t retired = test::expect_every_config_matches_reference(dir, ref, 200000);
//
// For the test sources only: it runs the scripts of the source tree.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/support/tools_support.h"

namespace coresim::test {

// What the reference emulator leaves at the HALT: the registers as
// program_run::register_lines() prints them, the memory as the report's dump.
struct reference_state {
  std::string registers;
  std::string dump;
};

// Runs dir/program.mem under the reference emulator (tools/reference-run
// --regs). A refusal is a fatal failure of the calling test.
inline void run_reference(const std::filesystem::path& dir, reference_state& ref) {
  const command_result r = reference_run(source_root(), dir / "program.mem", /*regs=*/true);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto regs_at = r.out.find("r0=");
  ASSERT_NE(regs_at, std::string::npos) << r.out;
  ref.registers = r.out.substr(regs_at);
  ref.dump = r.out.substr(0, regs_at);
}

// Expects `r` to have halted cleanly with the reference's final state.
// Returns whether the run ended at all.
inline bool expect_matches_reference(const program_run& r, const reference_state& ref) {
  EXPECT_TRUE(r.ended) << "no HALT within the cycle bound";
  if (!r.ended) return false;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.settle_mismatches, 0u);
  EXPECT_TRUE(r.halted()) << r.out;
  EXPECT_EQ(r.register_lines(), ref.registers);
  EXPECT_EQ(r.memory_dump(), ref.dump);
  return true;
}

// Runs dir/program.mem on every named configuration of the out-of-order
// core, each expected to match the reference and all to retire the same
// number of instructions. Returns that number (0 when a run did not end).
inline uint32_t expect_every_config_matches_reference(const std::filesystem::path& dir,
                                                      const reference_state& ref, uint64_t max_cycles) {
  uint32_t retired = 0;
  bool all_ended = true;
  for (const config_run& c : run_every_config(dir, max_cycles)) {
    SCOPED_TRACE(c.config);
    if (!expect_matches_reference(c.run, ref)) {
      all_ended = false;
      continue;
    }
    if (retired == 0) retired = c.run.instr_count;
    EXPECT_EQ(c.run.instr_count, retired) << "retired count differs between configurations";
  }
  return all_ended ? retired : 0;
}

}  // namespace coresim::test
