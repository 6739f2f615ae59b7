// The coresim program itself, run as a user runs it: in a directory holding
// "program.mem", writing its outputs there.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/tools_support.h"

namespace {

namespace tl = coresim::test;

const std::string coresim = std::string(CORESIM_BINARY_DIR) + "/coresim";

tl::command_result run_in(const tl::temp_dir& dir, const std::string& command) {
  return tl::run_command("cd " + tl::shell_quote(dir.path().string()) + " && " + command);
}

TEST(CoresimProgram, RunsAProgramToItsHaltInTheCurrentDirectory) {
  tl::temp_dir dir("coresim-app");
  ASSERT_EQ(
      tl::assemble(tl::source_root(), tl::source_root() / "programs" / "callloop.s", dir / "program.mem")
          .exit_code,
      0);
  const auto r = run_in(dir, tl::shell_quote(coresim));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("@@\n@@\n@@                     0  Asserting System reset......\n", 0), 0u);
  EXPECT_NE(r.out.find("@@@ System halted on HALT instruction\n"), std::string::npos);
  const std::string trace = tl::read_file(dir / "pipeline.out");
  EXPECT_EQ(trace.rfind(std::string(76, ' ') + "D-MEM Bus &\n", 0), 0u);
  EXPECT_EQ(trace.back(), '\n');
  EXPECT_FALSE(tl::read_file(dir / "writeback.out").empty());
}

TEST(CoresimProgram, StoppedRunKeepsItsTrace) {
  // A load from address 4, not a multiple of 8, which memory can never
  // accept, is asked for again every cycle, so this program runs until it is
  // stopped.
  tl::temp_dir dir("coresim-stop");
  tl::write_file(dir / "p.s",
                 "\t.set noreorder\n\t.set nomacro\n\t.text\n"
                 "\tldq\t$1, 4($31)\n\taddq\t$1, 1, $2\n\tcall_pal 0x555\n");
  ASSERT_EQ(tl::assemble(tl::source_root(), dir / "p.s", dir / "program.mem").exit_code, 0);
  // SIGTERM once the trace has reached the file (on a loaded machine that
  // can take a while, so wait for it rather than for a fixed time); the
  // shell's wait then reports 128 + 15 for a process ended by the signal.
  const auto r =
      run_in(dir, "(" + tl::shell_quote(coresim) +
                      " > stdout.txt & pid=$!; i=0;"
                      " while [ ! -s pipeline.out ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done;"
                      " kill -TERM $pid; wait $pid; echo $?)");
  EXPECT_EQ(r.out, "143\n");
  const std::string trace = tl::read_file(dir / "pipeline.out");
  ASSERT_GT(trace.size(), 1000u);
  EXPECT_EQ(trace.back(), '\n') << "the trace was not closed";
  // The last line is a whole cycle line: cycle number, six columns.
  const auto last_start = trace.rfind('\n', trace.size() - 2) + 1;
  const std::string last = trace.substr(last_start, trace.size() - 1 - last_start);
  const auto colon = last.find(':');
  ASSERT_NE(colon, std::string::npos) << last;
  EXPECT_EQ(last.find_first_not_of(" 0123456789"), colon) << last;
  EXPECT_GE(last.size(), colon + 1 + 6u * 14u) << last;
  EXPECT_EQ(tl::read_file(dir / "stdout.txt").find("System halted"), std::string::npos);
}

TEST(CoresimProgram, RefusesABadImageBeforeTheRun) {
  tl::temp_dir dir("coresim-bad");
  tl::write_file(dir / "program.mem", "0000000000000555\n12x4\n");
  const auto r = run_in(dir, tl::shell_quote(coresim));
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("coresim: program.mem:2: ", 0), 0u) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "pipeline.out"));

  tl::temp_dir empty("coresim-missing");
  const auto m = run_in(empty, tl::shell_quote(coresim));
  EXPECT_NE(m.exit_code, 0);
  EXPECT_EQ(m.err.rfind("coresim: program.mem: ", 0), 0u) << m.err;
}

}  // namespace
