// Speed benchmark: runs a program image under the real test bench, trace
// included, on the out-of-order core (built for the same configuration as
// coresim) or on the in-order core, and reports host time per simulated cycle.
//   coresim_bench [--core ooo|base] PROGRAM.mem [REPEATS [MAX_CYCLES]]
//   coresim_bench --help
// REPEATS (default 3) runs, the best one counted; a run that has not halted
// within MAX_CYCLES cycles (default 10000000) ends the benchmark with an
// error. The outputs go to a scratch directory of this run, removed at the
// end, also when a stop signal ends the benchmark; standard output gets one
// line.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/pipeline.h"
#include "core/pipeline.h"
#include "testbench/testbench.h"

#define CORESIM_BENCH_NAME_(x) #x
#define CORESIM_BENCH_NAME(x) CORESIM_BENCH_NAME_(x)

namespace {

constexpr const char* me = "coresim_bench";
constexpr const char* usage_line =
    "usage: coresim_bench [--core ooo|base] PROGRAM.mem [REPEATS [MAX_CYCLES]]\n";
constexpr const char* help_text =
    "Runs PROGRAM.mem under the test bench, trace included, in a scratch directory, on the out-of-order\n"
    "core (ooo, the default, built for the configuration of coresim) or on the in-order core (base), and\n"
    "prints the host time per simulated cycle of the best of REPEATS runs (default 3, at most 1000).\n"
    "A run that has not halted within MAX_CYCLES cycles (default 10000000) ends it with an error.\n";

using ooo_bench = coresim::testbench<coresim::ooo::pipeline<coresim::ooo::CORESIM_CONFIG>>;
using base_bench = coresim::testbench<coresim::base::pipeline, coresim::base_harness>;

int usage() {
  std::fputs(usage_line, stderr);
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

// Every signal that ends the benchmark through its handler: the test bench's
// stop signals, the CPU-time limit and an alarm among them. The run in
// progress stops at its next cycle, the scratch directory goes, and the
// process then ends by the signal. A signal the caller ignores stays ignored.
void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = coresim::detail::on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  auto catch_one = [&](int sig) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
  };
  for (const int sig : coresim::detail::stop_signals) catch_one(sig);
  // A trace past the file-size limit fails with a message instead of
  // killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

struct measurement {
  int status = 0;       // 0, or the exit status to end with
  uint64_t cycles = 0;  // simulated cycles of a run, as its report counts them
  double best_ns = 0;   // host time of the fastest run
};

template <typename Bench>
measurement measure(const char* program, const scratch_dir& dir, uint64_t repeats, uint64_t max_cycles) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    std::fprintf(stderr, "%s: /dev/null: %s\n", me, std::strerror(errno));
    return {.status = 1};
  }
  measurement m{.best_ns = 1e300};
  for (uint64_t r = 0; r < repeats && m.status == 0; ++r) {
    Bench tb({.program = program,
              .pipeline = (dir.path / "pipeline.out").string(),
              .writeback = (dir.path / "writeback.out").string(),
              .out = sink,
              .err = stderr,
              .name = me});
    const auto t0 = std::chrono::steady_clock::now();
    const coresim::run_status s = tb.run(max_cycles);
    const auto t1 = std::chrono::steady_clock::now();
    if (coresim::detail::stop_signal != 0) {
      m.status = 128 + coresim::detail::stop_signal;
    } else if (!s.ended) {
      std::fprintf(stderr, "%s: %s: no halt within %llu cycles (MAX_CYCLES)\n", me, program,
                   static_cast<unsigned long long>(max_cycles));
      m.status = 1;
    } else if (s.exit_status != 0) {
      m.status = s.exit_status;
    } else {
      m.cycles = tb.elapsed_cycles() + 1u;
      m.best_ns = std::min(m.best_ns, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
  }
  std::fclose(sink);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments: an optional --core first, then the program and the counts.
  int first = 1;
  bool base = false;
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(usage_line, stdout);
    std::fputs(help_text, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--core") {
    if (argc < 3) return usage();
    const std::string_view core = argv[2];
    if (core != "ooo" && core != "base") {
      std::fprintf(stderr, "%s: --core must be ooo or base, not \"%s\"\n", me, argv[2]);
      return 2;
    }
    base = core == "base";
    first = 3;
  }
  const int given = argc - first;
  if (given < 1 || given > 3) return usage();
  if (argv[first][0] == '-' && argv[first][1] != '\0') {
    std::fprintf(stderr, "%s: unknown option \"%s\" (see %s --help)\n", me, argv[first], me);
    return 2;
  }
  const char* program = argv[first];
  uint64_t repeats = 3;
  uint64_t max_cycles = 10'000'000;
  if (given > 1 && !parse_count(argv[first + 1], 1000, repeats)) {
    std::fprintf(stderr, "%s: REPEATS must be a whole number from 1 to 1000, not \"%s\"\n", me,
                 argv[first + 1]);
    return 2;
  }
  if (given > 2 && !parse_count(argv[first + 2], UINT32_MAX, max_cycles)) {
    std::fprintf(stderr, "%s: MAX_CYCLES must be a whole number from 1 to %u, not \"%s\"\n", me, UINT32_MAX,
                 argv[first + 2]);
    return 2;
  }

  // The handlers are in place before the directory exists, so that no stop
  // signal can leave it behind.
  catch_stop_signals();
  std::error_code ec;
  const auto tmp = std::filesystem::temp_directory_path(ec);
  std::string pattern = ((ec ? std::filesystem::path("/tmp") : tmp) / "coresim-bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", me, pattern.c_str(), std::strerror(errno));
    return 1;
  }
  scratch_dir dir{pattern};

  const measurement m = base ? measure<base_bench>(program, dir, repeats, max_cycles)
                             : measure<ooo_bench>(program, dir, repeats, max_cycles);
  dir.remove();
  int status = m.status;
  if (status == 0) {
    const char* measured = base ? "base" : CORESIM_BENCH_NAME(CORESIM_CONFIG);
    std::printf("%s: %llu cycles, %.1f ns per cycle, %.2f M cycles/s\n", measured,
                static_cast<unsigned long long>(m.cycles), m.best_ns / static_cast<double>(m.cycles),
                static_cast<double>(m.cycles) * 1e3 / m.best_ns);
    if (std::fflush(stdout) != 0) {
      if (coresim::detail::stop_signal == 0)
        std::fprintf(stderr, "%s: standard output: %s\n", me, std::strerror(errno));
      status = 1;
    }
  }
  if (const int sig = coresim::detail::stop_signal; sig != 0) {
    // End by the signal, as the caller expects, now that the directory is gone.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return status;
}
