// Speed benchmark: runs a program image on the out-of-order core, built for
// the same configuration as coresim, under the real test bench, trace
// included, and reports host time per simulated cycle.
//   coresim_bench PROGRAM.mem [REPEATS [MAX_CYCLES]]
// REPEATS (default 3) runs, the best one counted; a run that has not halted
// within MAX_CYCLES cycles (default 10000000) ends the benchmark with an
// error. The outputs go to a scratch directory of this run, removed at the
// end; standard output gets one line.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/pipeline.h"
#include "testbench/testbench.h"

#define CORESIM_BENCH_NAME_(x) #x
#define CORESIM_BENCH_NAME(x) CORESIM_BENCH_NAME_(x)

namespace {

constexpr const char* me = "coresim_bench";
constexpr const char* config_name = CORESIM_BENCH_NAME(CORESIM_CONFIG);
using core = coresim::ooo::pipeline<coresim::ooo::CORESIM_CONFIG>;

int usage() {
  std::fprintf(stderr, "usage: %s PROGRAM.mem [REPEATS [MAX_CYCLES]]\n", me);
  return 2;
}

// A whole number from 1 to `max`, written in decimal digits only.
bool parse_count(const char* text, uint64_t max, uint64_t& value) {
  if (*text == '\0') return false;
  value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    const auto digit = static_cast<uint64_t>(*p - '0');
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return value >= 1;
}

// The scratch directory of this run, removed with its contents at the end.
struct scratch_dir {
  std::filesystem::path path;
  ~scratch_dir() { remove(); }
  void remove() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
    path.clear();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) return usage();
  uint64_t repeats = 3;
  uint64_t max_cycles = 10'000'000;
  if (argc > 2 && !parse_count(argv[2], 1000, repeats)) {
    std::fprintf(stderr, "%s: REPEATS must be a whole number from 1 to 1000, not \"%s\"\n", me, argv[2]);
    return 2;
  }
  if (argc > 3 && !parse_count(argv[3], UINT32_MAX, max_cycles)) {
    std::fprintf(stderr, "%s: MAX_CYCLES must be a whole number from 1 to %u, not \"%s\"\n", me, UINT32_MAX,
                 argv[3]);
    return 2;
  }

  std::error_code ec;
  const auto tmp = std::filesystem::temp_directory_path(ec);
  std::string pattern = ((ec ? std::filesystem::path("/tmp") : tmp) / "coresim-bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", me, pattern.c_str(), std::strerror(errno));
    return 1;
  }
  scratch_dir dir{pattern};

  // SIGINT, SIGTERM and SIGHUP stop the run in progress (the test bench
  // checks every cycle); the scratch directory still goes.
  struct sigaction action {};
  action.sa_handler = coresim::detail::on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
  }

  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    std::fprintf(stderr, "%s: /dev/null: %s\n", me, std::strerror(errno));
    return 1;
  }
  double best = 1e300;
  uint64_t cycles = 0;
  int status = 0;
  for (uint64_t r = 0; r < repeats && status == 0; ++r) {
    coresim::testbench<core> tb({.program = argv[1],
                                 .pipeline = (dir.path / "pipeline.out").string(),
                                 .writeback = (dir.path / "writeback.out").string(),
                                 .out = sink,
                                 .err = stderr});
    const auto t0 = std::chrono::steady_clock::now();
    const coresim::run_status s = tb.run(max_cycles);
    const auto t1 = std::chrono::steady_clock::now();
    if (coresim::detail::stop_signal != 0) {
      status = 128 + coresim::detail::stop_signal;
    } else if (!s.ended) {
      std::fprintf(stderr, "%s: %s: no halt within %llu cycles (MAX_CYCLES)\n", me, argv[1],
                   static_cast<unsigned long long>(max_cycles));
      status = 1;
    } else if (s.exit_status != 0) {
      status = s.exit_status;
    } else {
      cycles = tb.elapsed_cycles() + 1u;
      best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
  }
  std::fclose(sink);
  if (const int sig = coresim::detail::stop_signal; sig != 0) {
    // End by the signal, as the caller expects, once the directory is gone.
    dir.remove();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  if (status != 0) return status;
  std::printf("%s: %llu cycles, %.1f ns per cycle, %.2f M cycles/s\n", config_name,
              static_cast<unsigned long long>(cycles), best / static_cast<double>(cycles),
              static_cast<double>(cycles) * 1e3 / best);
  return 0;
}
