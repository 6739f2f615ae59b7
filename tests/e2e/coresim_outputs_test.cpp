// The coresim program against what its caller hands it: arguments, closed
// standard descriptors, and outputs that fail or go away.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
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

// Outputs that are one file (standard output redirected onto a trace file,
// a link between the trace files, a trace file linked to the image) are
// refused before anything is written: one message naming the two, exit
// status 1, every file as the shell left it.
TEST(CoresimOutputs, RefusesOutputsThatAreOneFile) {
  struct same_case {
    const char* setup;     // shell commands in the directory (program.mem is there)
    const char* redirect;  // of coresim's standard output
    const char* want_err;  // after "coresim: "
  };
  const same_case cases[] = {
      {"", ">pipeline.out", "pipeline.out and standard output are the same file\n"},
      {"", ">writeback.out", "writeback.out and standard output are the same file\n"},
      {"", ">>program.mem", "program.mem and standard output are the same file\n"},
      {"echo old >pipeline.out; ln -s pipeline.out writeback.out", ">stdout.txt",
       "pipeline.out and writeback.out are the same file\n"},
      {"ln -s pipeline.out writeback.out", ">stdout.txt",
       "pipeline.out and writeback.out are the same file\n"},
      {"ln writeback.out pipeline.out 2>/dev/null || { echo old >writeback.out; ln writeback.out pipeline.out; }",
       ">stdout.txt", "pipeline.out and writeback.out are the same file\n"},
      {"ln program.mem pipeline.out", ">stdout.txt", "program.mem and pipeline.out are the same file\n"},
      {"ln -s program.mem writeback.out", ">stdout.txt", "program.mem and writeback.out are the same file\n"},
  };
  for (const std::string& program : both_builds) {
    for (const same_case& c : cases) {
      SCOPED_TRACE(program + ": " + c.setup + " " + c.redirect);
      tl::temp_dir dir("coresim-same");
      write_halting_program(dir);
      // Every file and its contents, before and after (the shell's redirection made).
      const std::string listing =
          "for f in *; do [ \"$f\" = status ] && continue; printf '%s:' \"$f\"; "
          "[ -L \"$f\" ] && readlink \"$f\"; cat \"$f\"; done";
      const auto before = run_in(dir, std::string(c.setup) + "\n: " + c.redirect + "\n" + listing);
      const auto r = run_in(dir, tl::shell_quote(program) + " " + c.redirect + "; echo $? >status");
      EXPECT_EQ(tl::read_file(dir / "status"), "1\n");
      EXPECT_EQ(r.err, std::string("coresim: ") + c.want_err);
      EXPECT_EQ(run_in(dir, listing).out, before.out) << "a file changed";
    }
  }
}

// A program that never halts: a branch to itself, twice in a line.
void write_endless_program(const tl::temp_dir& dir) {
  tl::write_file(dir / "program.mem", "c3ffffffc3ffffff\n");
}

// Whether a trace is whole: its cycle lines numbered 0, 1, 2, ... and a final newline.
::testing::AssertionResult whole_trace(const std::string& trace) {
  if (trace.empty() || trace.back() != '\n') return ::testing::AssertionFailure() << "no final newline";
  std::istringstream lines(trace);
  std::string l;
  std::getline(lines, l);
  std::getline(lines, l);
  for (long n = 0; std::getline(lines, l); ++n) {
    if (l.empty() && lines.peek() == EOF) break;
    if (std::stol(l) != n) return ::testing::AssertionFailure() << "line " << n << ": " << l;
  }
  return ::testing::AssertionSuccess();
}

// A second run in a directory where a run is still writing is refused (a
// message, exit status 1) and truncates nothing: the first run's trace stays
// whole. Once that run is gone, even by SIGKILL, the next one runs.
TEST(CoresimOutputs, SecondRunInTheSameDirectoryIsRefused) {
  for (const auto& [first, second] :
       {std::pair{both_builds[0], both_builds[1]}, std::pair{both_builds[1], both_builds[0]}}) {
    SCOPED_TRACE(first + " then " + second);
    tl::temp_dir dir("coresim-lock");
    write_endless_program(dir);
    // The file-size limit bounds a run that is not stopped.
    const auto r = run_in(dir, "ulimit -f 200000\n" + tl::shell_quote(first) +
                                   " >first.txt 2>&1 & echo $! >first.pid\n"
                                   "until [ -s pipeline.out ]; do sleep 0.01; done\n" +
                                   tl::shell_quote(second) +
                                   " >second.txt; echo $? >second.status\n"
                                   "kill -TERM $(cat first.pid); wait");
    EXPECT_EQ(tl::read_file(dir / "second.status"), "1\n");
    EXPECT_EQ(r.err, "coresim: writeback.out: another run is writing it\n");
    EXPECT_EQ(tl::read_file(dir / "second.txt"), "");
    EXPECT_TRUE(whole_trace(tl::read_file(dir / "pipeline.out")));

    // A run killed outright leaves no lock behind.
    const auto again =
        run_in(dir, "ulimit -f 200000; rm pipeline.out writeback.out; " + tl::shell_quote(first) +
                        " >/dev/null & p=$!; until [ -s pipeline.out ]; do sleep 0.01; done; "
                        "kill -KILL $p; wait; "
                        "printf '0000000000000555\\n' >program.mem; " +
                        tl::shell_quote(second) + " >/dev/null; echo $?");
    EXPECT_EQ(again.out, "0\n") << again.err;
  }
}

// Tight resource limits: a small stack runs a program to its report; an
// address-space limit either lets the run through, or stops the loader
// before main, or refuses the run with one message and leaves no output
// file, never a crash or empty files.
TEST(CoresimOutputs, TightResourceLimits) {
  for (const std::string& program : both_builds) {
    SCOPED_TRACE(program);
    tl::temp_dir dir("coresim-limits");
    write_halting_program(dir);
    const auto small_stack = run_in(dir, "ulimit -s 128 && " + tl::shell_quote(program));
    EXPECT_EQ(small_stack.exit_code, 0) << small_stack.err;
    EXPECT_NE(small_stack.out.find("@@@ System halted on HALT instruction\n"), std::string::npos);
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer needs terabytes of address space
    int refused = 0;
    // The window in which main's allocations fail lies just above what the
    // loader needs, about 3.1-3.6 MiB with the C++ runtime linked in and
    // 5-7 MiB with it shared: the sweep starts where the loader refuses.
    for (int kib = 2000; kib <= 12000; kib += 250) {
      SCOPED_TRACE(kib);
      fs::remove(dir / "pipeline.out");
      fs::remove(dir / "writeback.out");
      const auto r = run_in(dir, "(ulimit -v " + std::to_string(kib) + " && exec " +
                                     tl::shell_quote(program) + " >stdout.txt); echo $? >status");
      const std::string status = tl::read_file(dir / "status");
      // The dynamic loader's refusals, before main: it cannot map a shared
      // library, or (just above that, for some sizes of the program) it cannot
      // set up the main thread's thread-local storage.
      if (status == "127\n" && (r.err.find("error while loading shared libraries") != std::string::npos ||
                                r.err.find("cannot allocate TLS data structures") != std::string::npos))
        continue;
      if (status == "0\n") {
        EXPECT_NE(tl::read_file(dir / "stdout.txt").find("System halted"), std::string::npos);
        continue;
      }
      EXPECT_EQ(status, "1\n") << r.err;
      // "coresim: out of memory", or the file whose buffer found no room.
      EXPECT_EQ(r.err.rfind("coresim: ", 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
      EXPECT_NE(r.err.find("memory"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir / "pipeline.out"));
      EXPECT_FALSE(fs::exists(dir / "writeback.out"));
      ++refused;
    }
    EXPECT_GT(refused, 0) << "no limit made an allocation fail";
#endif
  }
}

}  // namespace
