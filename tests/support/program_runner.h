// The one way the tests run a whole program: a "program.mem" in a directory
// runs on a core under the real test bench, with every settle done twice and
// compared (settle_checker), and the run's outputs and final state come back.
//
//   test::program_run r = test::run_ooo(dir);        // reference configuration
//   test::program_run r = test::run_ooo<ooo::rs4_config>(dir, 200);
//   test::program_run r = test::run_base(dir);       // the in-order core
//   test::run_program<probe<ooo::pipeline<>>>(dir, 200, [&](const auto& p) { ... });
//   for (const test::config_run& c : test::run_every_config(dir)) ...
//
// The test bench writes "pipeline.out" and "writeback.out" in the directory
// (a later run there replaces them); the texts are read back into the result.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/pipeline.h"
#include "core/pipeline.h"
#include "testbench/testbench.h"
#include "tests/support/settle_checker.h"
#include "tests/support/tools_support.h"

namespace coresim::test {

// Cycles after reset a run may take unless the caller gives a bound.
inline constexpr uint64_t default_cycle_bound = 1'000'000;

// What one run produced.
struct program_run {
  bool ended = false;    // the run reached its report (or its image was refused)
  int exit_status = -1;  // of the run, once ended
  uint64_t settle_mismatches = 0;
  uint32_t instr_count = 0;              // the test bench's count of retired instructions
  std::array<uint64_t, 32> registers{};  // architectural registers at the end
  std::string out;                       // standard output: reset messages, the report
  std::string pipeline;                  // "pipeline.out"
  std::string writeback;                 // "writeback.out"

  // The registers as tools/reference-run --regs prints them.
  std::string register_lines() const { return format_registers(registers); }
  // The report's memory dump, as tools/reference-run prints it.
  std::string memory_dump() const { return memory_dump_of(out); }
  bool halted() const { return out.find("@@@ System halted on HALT instruction\n") != std::string::npos; }
};

// Runs dir/program.mem on processor P under harness H for at most
// `max_cycles` cycles after reset. `at_end`, when given, sees the processor
// as the run left it (a probe that P carries can be read out there).
template <class P, harness_config H = ooo_harness>
program_run run_program(const std::filesystem::path& dir, uint64_t max_cycles = default_cycle_bound,
                        const std::function<void(const P&)>& at_end = nullptr) {
  const std::string out_path = (dir / "stdout.txt").string();
  std::FILE* out = std::fopen(out_path.c_str(), "w");
  if (out == nullptr) throw std::runtime_error("cannot write " + out_path);
  program_run r;
  {
    testbench<settle_checker<P>, H> tb({.program = (dir / "program.mem").string(),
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
    if (at_end) at_end(tb.processor().core());
  }
  std::fclose(out);
  r.out = read_file(out_path);
  const auto pipeline = dir / "pipeline.out";
  const auto writeback = dir / "writeback.out";
  if (std::filesystem::exists(pipeline)) r.pipeline = read_file(pipeline);
  if (std::filesystem::exists(writeback)) r.writeback = read_file(writeback);
  return r;
}

// The out-of-order core in configuration C.
template <ooo::core_config C = ooo::reference_config>
program_run run_ooo(const std::filesystem::path& dir, uint64_t max_cycles = default_cycle_bound) {
  return run_program<ooo::pipeline<C>>(dir, max_cycles);
}

// The in-order core.
inline program_run run_base(const std::filesystem::path& dir, uint64_t max_cycles = default_cycle_bound) {
  return run_program<base::pipeline, base_harness>(dir, max_cycles);
}

// f.template operator()<C>(name) for every named configuration, in the order
// of ooo::named_configs: [&]<ooo::core_config C>(const char* name) { ... }.
template <class F>
void for_each_config(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f.template operator()<ooo::named_configs[I].config>(ooo::named_configs[I].name), ...);
  }
  (std::make_index_sequence<std::size(ooo::named_configs)>{});
}

// One run of the out-of-order core per named configuration.
struct config_run {
  std::string config;  // its name, e.g. "rob16_config"
  program_run run;
};
inline std::vector<config_run> run_every_config(const std::filesystem::path& dir,
                                                uint64_t max_cycles = default_cycle_bound) {
  std::vector<config_run> runs;
  for_each_config([&]<ooo::core_config C>(const char* name) {
    runs.push_back({name, run_ooo<C>(dir, max_cycles)});
  });
  return runs;
}

// Expects `got` to equal `want`, comparing line by line first so that a
// failure names the first line that differs (a trace line is one cycle).
void expect_same_lines(const std::string& got, const std::string& want, const std::string& what);

}  // namespace coresim::test
