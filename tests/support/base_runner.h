// Runs a "program.mem" on the in-order core through the real test bench (with
// every settle done twice and compared) and collects what the run produced.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/pipeline.h"
#include "testbench/testbench.h"
#include "tests/support/settle_checker.h"
#include "tests/support/tools_support.h"

namespace coresim::test {

struct base_run {
  bool ended = false;
  int exit_status = -1;
  uint64_t settle_mismatches = 0;
  uint32_t instr_count = 0;
  std::string out;        // standard output
  std::string pipeline;   // "pipeline.out"
  std::string writeback;  // "writeback.out"
  std::array<uint64_t, 32> registers{};
};

// Runs dir/program.mem for at most `max_cycles` cycles after reset.
inline base_run run_base(const tools::temp_dir& dir, uint64_t max_cycles = 1'000'000) {
  const std::string out_path = (dir / "stdout.txt").string();
  std::FILE* out = std::fopen(out_path.c_str(), "w");
  base_run r;
  {
    testbench<settle_checker<base::pipeline>, base_harness> tb({.program = (dir / "program.mem").string(),
                                                                .pipeline = (dir / "pipeline.out").string(),
                                                                .writeback = (dir / "writeback.out").string(),
                                                                .out = out,
                                                                .err = stderr});
    const run_status s = tb.run(max_cycles);
    tb.close_files();
    r.ended = s.ended;
    r.exit_status = s.exit_status;
    r.settle_mismatches = tb.processor().mismatches();
    r.instr_count = tb.instr_count();
    for (uint8_t k = 0; k < 32; ++k) r.registers[k] = tb.processor().core().architectural_register(k);
  }
  std::fclose(out);
  r.out = tools::read_file(out_path);
  r.pipeline = tools::read_file(dir / "pipeline.out");
  r.writeback = tools::read_file(dir / "writeback.out");
  return r;
}

// The memory dump of a final report: from the line after its heading to the
// line before the halt message.
inline std::string memory_dump_of(const std::string& report) {
  const std::string heading = "decimal on right: \n";
  const auto from = report.find(heading);
  if (from == std::string::npos) return {};
  const auto begin = from + heading.size();
  const auto end = report.find("@@  ", begin);
  return report.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace coresim::test
