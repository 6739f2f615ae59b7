// coresim_bench as its users run it: scratch files of its own, a cycle limit,
// checked arguments.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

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
// and leaves nothing behind, on either core.
TEST(BenchProgram, CycleLimitEndsTheRun) {
  const bench_dir d;
  for (const char* core : {"", "--core ooo ", "--core base "}) {
    SCOPED_TRACE(core);
    const auto limited = d.run(std::string(core) + "loop.mem 1 5000");
    EXPECT_EQ(limited.exit_code, 1);
    EXPECT_EQ(limited.out, "");
    EXPECT_EQ(limited.err, "coresim_bench: loop.mem: no halt within 5000 cycles (MAX_CYCLES)\n");
    EXPECT_TRUE(d.tmp_is_empty());
  }
}

// Every stop signal ends a run in progress on either core: the scratch
// directory goes (with its growing trace) and the process ends by that very
// signal. The bench is started here rather than from a shell, whose
// background jobs ignore SIGINT and SIGQUIT.
TEST(BenchProgram, EveryStopSignalRemovesTheScratchDirectory) {
  const bench_dir d;
  const std::string tmp = "TMPDIR=" + (d.dir / "tmp").string();
  const std::string loop = (d.dir / "loop.mem").string();
  const struct rlimit no_core { 0, 0 };
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGALRM}) {
    for (const char* core : {"ooo", "base"}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " on " + core);
      // At most 4 M cycles (a few hundred megabytes of trace) should the
      // signal be lost.
      const char* args[] = {bench.c_str(), "--core", core, loop.c_str(), "1", "4000000", nullptr};
      char* env[] = {const_cast<char*>(tmp.c_str()), nullptr};
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT and SIGXCPU would dump core
        signal(sig, SIG_DFL);              // as a user's shell leaves it
        execve(args[0], const_cast<char* const*>(args), env);
        _exit(127);
      }
      // The handlers are in place once the scratch directory exists.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (d.tmp_is_empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_FALSE(d.tmp_is_empty()) << "no scratch directory";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      kill(pid, sig);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "wait status " << status;
      EXPECT_TRUE(d.tmp_is_empty());
    }
  }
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

// --help and -h print the usage and what the bench does on standard output,
// with status 0.
TEST(BenchProgram, HelpPrintsTheUsage) {
  const bench_dir d;
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const auto r = d.run(option);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: coresim_bench [--core ooo|base] PROGRAM.mem [REPEATS [MAX_CYCLES]]\n", 0),
              0u)
        << r.out;
  }
}

// The test bench's own refusals, of the image or of an output file, carry the
// bench's name; so do the bench's refusals of its options.
TEST(BenchProgram, MessagesCarryTheBenchsName) {
  const bench_dir d;
  tl::write_file(d.dir / "bad.mem", "555\nzz\n");
  const struct {
    const char* arguments;
    int exit_code;
    const char* err;
  } cases[] = {
      // clang-format off
      {"missing.mem",           1, "coresim_bench: missing.mem: No such file or directory\n"},
      {"--core base bad.mem",   1, "coresim_bench: bad.mem:2: "},
      {"--core x halt.mem",     2, "coresim_bench: --core must be ooo or base, not \"x\"\n"},
      {"--frob halt.mem",       2, "coresim_bench: unknown option \"--frob\" (see coresim_bench --help)\n"},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto r = d.run(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  EXPECT_TRUE(d.tmp_is_empty());
}

// Each core is measured over the cycles its own coresim reports for the
// program (the two cores take different numbers of cycles for it).
TEST(BenchProgram, MeasuresTheCoreAsked) {
  const bench_dir d;
  tl::write_file(d.dir / "pair.s",
                 "\t.text\n\tlda $1, 3($31)\nl:\tsubq $1, 1, $1\n\tbne $1, l\n\tcall_pal 0x555\n");
  ASSERT_EQ(tl::assemble(tl::source_root(), d.dir / "pair.s", d.dir / "program.mem").exit_code, 0);
  const std::regex cycles_of_report("@@  ([0-9]+) cycles / ");
  const struct {
    const char* core;
    const char* coresim;
    const char* label;
  } cases[] = {{"ooo", "coresim", "[a-z0-9_]+_config"}, {"base", "base/coresim", "base"}};
  std::string counts[2];
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(cases[k].core);
    const auto app = d.run_shell(tl::shell_quote(std::string(CORESIM_BINARY_DIR) + "/" + cases[k].coresim));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(app.out, m, cycles_of_report)) << app.out << app.err;
    counts[k] = m[1].str();
    const auto r = d.run(std::string("--core ") + cases[k].core + " program.mem 2");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(std::string(cases[k].label) + ": " + counts[k] +
                                                   " cycles, [0-9.]+ ns per cycle, [0-9.]+ M cycles/s\n")))
        << r.out;
  }
  EXPECT_NE(counts[0], counts[1]);
  EXPECT_TRUE(d.tmp_is_empty());
}

}  // namespace
