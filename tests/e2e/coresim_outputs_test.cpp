// The coresim program against what its caller hands it: arguments, closed
// standard descriptors, and outputs that fail or go away.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/tools_support.h"

namespace {

namespace fs = std::filesystem;
namespace tl = coresim::tools;

const std::string coresim = std::string(CORESIM_BINARY_DIR) + "/coresim";
// Both builds of the program: the out-of-order core and the in-order one.
const std::string both_builds[] = {coresim, std::string(CORESIM_BINARY_DIR) + "/base/coresim"};

tl::command_result run_in(const tl::temp_dir& dir, const std::string& command) {
  return tl::run_command("cd " + tl::shell_quote(dir.path().string()) + " && " + command);
}

// A directory holding a program that halts at once.
void write_halting_program(const tl::temp_dir& dir) { tl::write_file(dir / "program.mem", "0000000000000555\n"); }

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

}  // namespace
