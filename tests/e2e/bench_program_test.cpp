// coresim_bench as its users run it: scratch files of its own, a cycle limit,
// checked arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/tools_support.h"

namespace {

namespace fs = std::filesystem;
namespace tl = coresim::test;

const std::string bench = std::string(CORESIM_BINARY_DIR) + "/coresim_bench";

// A directory with a halting program (halt.mem), a program that never halts
// (loop.mem) and an empty tmp/ that the bench gets as TMPDIR.
struct bench_dir {
  tl::temp_dir dir{"coresim-bench-test"};
  bench_dir() {
    tl::write_file(dir / "halt.s", "\t.text\n\taddq $31, 1, $1\n\tcall_pal 0x555\n");
    tl::write_file(dir / "loop.s", "\t.text\nloop:\tbr $31, loop\n");
    EXPECT_EQ(tl::assemble(tl::source_root(), dir / "halt.s", dir / "halt.mem").exit_code, 0);
    EXPECT_EQ(tl::assemble(tl::source_root(), dir / "loop.s", dir / "loop.mem").exit_code, 0);
    fs::create_directory(dir / "tmp");
  }
  // Runs `command` in the directory, where $bench names the benchmark.
  tl::command_result run_shell(const std::string& command) const {
    return tl::run_command("cd " + tl::shell_quote(dir.path().string()) +
                           " && export TMPDIR=" + tl::shell_quote((dir / "tmp").string()) +
                           " && bench=" + tl::shell_quote(bench) + " && {\n" + command + "\n}");
  }
  tl::command_result run(const std::string& arguments) const { return run_shell("\"$bench\" " + arguments); }
  bool tmp_is_empty() const { return fs::is_empty(dir / "tmp"); }
};

// Runs at the same time each use a directory of their own, and each
// removes it; the line names the configuration measured.
TEST(BenchProgram, ConcurrentRunsKeepApartAndCleanUp) {
  const bench_dir d;
  const auto r = d.run_shell("\"$bench\" halt.mem 20 > a.txt & \"$bench\" halt.mem 20 > b.txt & wait");
  for (const char* name : {"a.txt", "b.txt"}) {
    const std::string line = tl::read_file(d.dir / name);
    EXPECT_TRUE(std::regex_match(line, std::regex("[a-z0-9_]+_config: [0-9]+ cycles, [0-9.]+ ns per cycle, "
                                                  "[0-9.]+ M cycles/s\n")))
        << name << ": " << line << r.err;
  }
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(d.tmp_is_empty());
}

// A program that does not halt is stopped at the cycle limit with a message
// and leaves nothing behind; so does one stopped by SIGTERM (a background
// job of a script ignores SIGINT).
TEST(BenchProgram, CycleLimitAndSignalEndTheRun) {
  const bench_dir d;
  const auto limited = d.run("loop.mem 1 5000");
  EXPECT_EQ(limited.exit_code, 1);
  EXPECT_EQ(limited.out, "");
  EXPECT_EQ(limited.err, "coresim_bench: loop.mem: no halt within 5000 cycles (MAX_CYCLES)\n");
  EXPECT_TRUE(d.tmp_is_empty());

  const auto stopped = d.run_shell(
      "\"$bench\" loop.mem 1 4000000000 & pid=$!; sleep 0.3; kill -TERM $pid; wait $pid; echo $?");
  EXPECT_EQ(stopped.out, std::to_string(128 + SIGTERM) + "\n") << stopped.err;
  EXPECT_TRUE(d.tmp_is_empty());
}

TEST(BenchProgram, RefusesBadCounts) {
  const bench_dir d;
  const char* const cases[] = {"halt.mem 0",
                               "halt.mem x",
                               "halt.mem -1",
                               "halt.mem 2x",
                               "halt.mem ''",
                               "halt.mem 1001",
                               "halt.mem 1 0",
                               "halt.mem 1 99999999999",
                               "",
                               "a b c d"};
  for (const char* arguments : cases) {
    SCOPED_TRACE(arguments);
    const auto r = d.run(arguments);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("coresim_bench"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(d.tmp_is_empty());
}

}  // namespace
