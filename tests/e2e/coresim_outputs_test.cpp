// The coresim program against what its caller hands it: arguments, closed
// standard descriptors, and outputs that fail or go away.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/tools_support.h"

namespace {

namespace fs = std::filesystem;
namespace tl = coresim::test;

const std::string coresim = std::string(CORESIM_BINARY_DIR) + "/coresim";
// Both builds of the program: the out-of-order core and the in-order one.
const std::string both_builds[] = {coresim, std::string(CORESIM_BINARY_DIR) + "/base/coresim"};

tl::command_result run_in(const tl::temp_dir& dir, const std::string& command) {
  return tl::run_command("cd " + tl::shell_quote(dir.path().string()) + " && " + command);
}

// A directory holding a program that halts at once.
void write_halting_program(const tl::temp_dir& dir) {
  tl::write_file(dir / "program.mem", "0000000000000555\n");
}

// coresim takes no arguments; one given is refused, not silently dropped
// while ./program.mem runs.
TEST(CoresimOutputs, RefusesAnyArgument) {
  const char* const arguments[] = {"my.mem", "program.mem", "--help", "-", "''"};
  tl::temp_dir dir("coresim-args");
  write_halting_program(dir);
  for (const std::string& program : both_builds) {
    for (const char* argument : arguments) {
      SCOPED_TRACE(program + " " + argument);
      const auto r = run_in(dir, tl::shell_quote(program) + " " + argument);
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("usage: coresim", 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
      EXPECT_FALSE(fs::exists(dir / "pipeline.out"));
    }
  }
}

// With standard output (or all three standard descriptors) closed, the
// output files do not land on them: "writeback.out" holds only its own lines.
TEST(CoresimOutputs, ClosedStandardDescriptorsTakeNoOutputFile) {
  for (const std::string& program : both_builds) {
    for (const char* closing : {">&-", "<&- >&- 2>&-", "2>&-"}) {
      SCOPED_TRACE(program + " " + closing);
      tl::temp_dir dir("coresim-closed");
      write_halting_program(dir);
      const auto r = run_in(dir, tl::shell_quote(program) + " " + closing + "; echo $? >status");
      EXPECT_EQ(tl::read_file(dir / "status"), "0\n");
      EXPECT_EQ(tl::read_file(dir / "writeback.out"), "PC=0000000000000000, ---\n");
      const std::string trace = tl::read_file(dir / "pipeline.out");
      EXPECT_EQ(trace.rfind(std::string(76, ' ') + "D-MEM Bus &\n", 0), 0u) << trace.substr(0, 200);
    }
  }
}

// A program that halts after about 130000 cycles: a trace of some 13 MB.
void write_long_program(const tl::temp_dir& dir) {
  ASSERT_EQ(tl::assemble(tl::source_root(), tl::source_root() / "programs" / "bench.s", dir / "program.mem")
                .exit_code,
            0);
}

// Every way an output can fail to be written ends the run with one message
// naming the file and the error and exit status 1: no report over a lost
// trace, and nothing more on standard output.
TEST(CoresimOutputs, AFailedWriteEndsTheRunWithAMessage) {
  struct failure_case {
    const char* what;
    bool long_run;
    const char* setup;    // shell commands run in the directory first
    const char* command;  // how coresim ("$coresim") is run; its status goes to "status"
    const char* want_err;
  };
  const failure_case cases[] = {
      {"pipeline.out on a full device", false, "ln -s /dev/full pipeline.out", "\"$coresim\" >stdout.txt",
       "coresim: pipeline.out: No space left on device\n"},
      {"writeback.out on a full device", false, "ln -s /dev/full writeback.out", "\"$coresim\" >stdout.txt",
       "coresim: writeback.out: No space left on device\n"},
      {"standard output on a full device", false, "", "\"$coresim\" >/dev/full",
       "coresim: standard output: No space left on device\n"},
      {"pipeline.out past the file-size limit", true, "", "(ulimit -f 64; exec \"$coresim\" >stdout.txt)",
       "coresim: pipeline.out: File too large\n"},
      {"standard output a pipe that its reader closed, SIGPIPE ignored", false,
       "awk 'BEGIN { for (k = 1; k < 5000; k++) printf \"%016x\\n\", k }' >>program.mem",
       "trap '' PIPE; { \"$coresim\"; echo $? >status; } | (exec 0<&-)",
       "coresim: standard output: Broken pipe\n"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    tl::temp_dir dir("coresim-fail");
    if (c.long_run) {
      write_long_program(dir);
    } else {
      write_halting_program(dir);
    }
    const auto r = run_in(dir, std::string(c.setup) + "\ncoresim=" + tl::shell_quote(coresim) + "\n" +
                                   c.command + "\n[ -f status ] || echo $? >status");
    EXPECT_EQ(tl::read_file(dir / "status"), "1\n");
    EXPECT_EQ(r.err, c.want_err);
    if (fs::exists(dir / "stdout.txt")) {
      EXPECT_EQ(tl::read_file(dir / "stdout.txt"), "");
    }
  }
}

// A full file system: the trace stops at the first failed write, and the
// run says so instead of reporting success.
TEST(CoresimOutputs, FullFileSystem) {
  tl::temp_dir dir("coresim-fullfs");
  write_long_program(dir);
  fs::create_directory(dir / "small");
  // A 64 KB file system of its own, in a mount namespace that ends with the command.
  const auto r = run_in(
      dir, "export coresim=" + tl::shell_quote(coresim) +
               "\nunshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs small || exit 99\n"
               "cp program.mem small/ && cd small && \"$coresim\" >../stdout.txt; echo $? >../status'");
  if (!fs::exists(dir / "status") || tl::read_file(dir / "status") == "99\n")
    GTEST_SKIP() << "cannot mount a small file system here: " << r.err;
  EXPECT_EQ(tl::read_file(dir / "status"), "1\n");
  EXPECT_EQ(r.err, "coresim: pipeline.out: No space left on device\n");
  EXPECT_EQ(tl::read_file(dir / "stdout.txt"), "");
}

// A report larger than a pipe's buffer into a reader that stops after one
// line: the run ends by SIGPIPE, as a pipeline expects, but only after both
// trace files of the finished run are written out whole.
TEST(CoresimOutputs, ClosedPipeOnStandardOutputKeepsTheTrace) {
  tl::temp_dir dir("coresim-pipe");
  std::string image = "0000000000000555\n";
  for (int k = 1; k < 5000; ++k) image += "1\n";
  tl::write_file(dir / "program.mem", image);
  const auto r = run_in(dir, "{ " + tl::shell_quote(coresim) + "; echo $? >status; } | head -1");
  EXPECT_EQ(r.out, "@@\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tl::read_file(dir / "status"), std::to_string(128 + SIGPIPE) + "\n");
  EXPECT_EQ(tl::read_file(dir / "writeback.out"), "PC=0000000000000000, ---\n");
  const std::string trace = tl::read_file(dir / "pipeline.out");
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), '\n');
  EXPECT_NE(trace.find("\n    0:"), std::string::npos);
}

}  // namespace
