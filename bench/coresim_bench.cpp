// Speed benchmark: runs a program image on the out-of-order core under the
// real test bench, trace included, and reports host time per simulated cycle.
//   coresim_bench PROGRAM.mem [REPEATS]
// The outputs go to a scratch directory; standard output gets one line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/pipeline.h"
#include "testbench/testbench.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: coresim_bench PROGRAM.mem [REPEATS]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const auto dir = std::filesystem::temp_directory_path() / "coresim-bench";
  std::filesystem::create_directories(dir);
  std::FILE* sink = std::fopen("/dev/null", "w");
  double best = 1e30;
  uint64_t cycles = 0;
  for (int r = 0; r < repeats; ++r) {
    coresim::testbench<coresim::ooo::pipeline<>> tb({.program = argv[1],
                                                     .pipeline = (dir / "pipeline.out").string(),
                                                     .writeback = (dir / "writeback.out").string(),
                                                     .out = sink,
                                                     .err = stderr});
    const auto t0 = std::chrono::steady_clock::now();
    const coresim::run_status s = tb.run(UINT64_MAX);
    const auto t1 = std::chrono::steady_clock::now();
    if (!s.ended || s.exit_status != 0) return 1;
    cycles = tb.elapsed_cycles() + 1u;
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  std::fclose(sink);
  std::filesystem::remove_all(dir);
  std::printf("%llu cycles, %.1f ns per cycle, %.2f M cycles/s\n", static_cast<unsigned long long>(cycles),
              best / static_cast<double>(cycles), static_cast<double>(cycles) * 1e3 / best);
  return 0;
}
