#include "testbench/testbench.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/scripted_processor.h"

using namespace coresim;
using coresim::test::scripted_cycle;
using coresim::test::scripted_processor;
namespace fs = std::filesystem;

namespace {

// Standard output up to and including the deassert message (14 reset edges).
const std::string reset_output = R"(@@
@@
@@                     0  Asserting System reset......
@@
@@                    10 : System STILL at reset, can't show anything
@@
@@
@@                    20 : System STILL at reset, can't show anything
@@
@@
@@                    30 : System STILL at reset, can't show anything
@@
@@
@@                    40 : System STILL at reset, can't show anything
@@
@@
@@                    50 : System STILL at reset, can't show anything
@@
@@
@@                    60 : System STILL at reset, can't show anything
@@
@@
@@                    70 : System STILL at reset, can't show anything
@@
@@
@@                    80 : System STILL at reset, can't show anything
@@
@@
@@                    90 : System STILL at reset, can't show anything
@@
@@
@@                   100 : System STILL at reset, can't show anything
@@
@@
@@                   110 : System STILL at reset, can't show anything
@@
@@
@@                   120 : System STILL at reset, can't show anything
@@
@@
@@                   130 : System STILL at reset, can't show anything
@@
@@                   136  Deasserting System reset......
@@
@@
)";

// clang-format off
const std::string header = std::string(76, ' ') +
                           "D-MEM Bus &\n"
                           "Cycle:      IF      |     ID      |     EX      |     MEM     |     WB      Reg Result";
// clang-format on

// A trace line of a processor that drives nothing.
std::string idle_line(const char* number) {
  // The newline comes first because the trace puts one before each line rather than after it. That
  // is why the expected files below start with the bare header and add one final "\n" at the end.
  // The number must already be padded to five characters.
  return std::string("\n") + number +
         ":    0:-           0:-       |   0:-       |   0:-       |   0:-       |   0:-       ";
}

// A cycle that shows only an error status and otherwise default ports, so its trace line is an
// idle line. Any nonzero status used here ends the run, and 2 is the one reported as a HALT
// instruction.
scripted_cycle halting(uint8_t status) {
  scripted_cycle c;
  c.ports.pipeline_error_status = status;
  return c;
}

// A file that can't be opened reads as an empty string, so a comparison with "" doesn't prove that
// the file exists.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A processor that never halts and retires one instruction writing r1 in
// every cycle: every trace line shows "r1=0" and has a writeback line.
void never_halt(scripted_processor& p) {
  scripted_cycle c;
  c.ports.pipeline_retire_count = 1;
  c.ports.pipeline_commit_wr_valid = true;
  c.ports.pipeline_commit_wr_idx = 1;
  c.ports.pipeline_commit_next_pc = 4;
  c.ports.trace_fetch_IR_1 = 0x47ff041f;
  c.ports.trace_fetch_IR_2 = 0x47ff041f;
  c.ports.trace_fetch_valid = true;
  p.after_script = c;
}

// Waits for `child` at most `limit`; kills it when it is still running then.
// Returns whether it ended in time, with its wait status.
bool wait_at_most(pid_t child, std::chrono::milliseconds limit, int& wstatus) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &wstatus, WNOHANG) == child) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGKILL);
  waitpid(child, &wstatus, 0);
  return false;
}

// Waits until the file at `path` is not empty.
::testing::AssertionResult wait_for_content(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code ec;
  while (fs::file_size(path, ec) == 0 || ec) {
    if (std::chrono::steady_clock::now() > deadline)
      return ::testing::AssertionFailure() << "nothing written";
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return ::testing::AssertionSuccess();
}

// Each test runs in its own directory, with standard output and standard
// error of the bench in memory streams.
class Bench : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time apart, and the test name keeps
  // tests within one process apart. Whatever an earlier process with the same id left behind is
  // removed first.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("testbench_test." + std::to_string(getpid()) + "." + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The stream keeps these two variables up to date itself, but they are valid only after a
    // flush or a close. They must therefore outlive the stream, which is why they are members.
    out_ = open_memstream(&out_buffer_, &out_size_);
    err_ = open_memstream(&err_buffer_, &err_size_);
  }
  // The order matters: closing a memory stream may still write to its buffer and sets the final
  // pointer, so the buffers are freed only afterwards. The caller of open_memstream owns them.
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    std::free(out_buffer_);
    std::free(err_buffer_);
    fs::remove_all(dir_);
  }

  fs::path path(const char* name) const { return dir_ / name; }
  // The temporary stream is closed at the end of the statement, so the text is on disk before a
  // bench can read it. An earlier image is replaced.
  void write_program(const std::string& text) const { std::ofstream(path("program.mem")) << text; }
  std::string file(const char* name) const { return slurp(path(name)); }

  testbench_files files() const {
    return {path("program.mem").string(), path("pipeline.out").string(), path("writeback.out").string(), out_,
            err_};
  }
  // Flushing updates the buffer pointer and size. The text is returned as a copy because later
  // writes to the stream may move the buffer. It accumulates over the whole test, so a test with
  // several runs has to subtract what was there before.
  std::string out() {
    std::fflush(out_);
    return std::string(out_buffer_, out_size_);
  }
  std::string err() {
    std::fflush(err_);
    return std::string(err_buffer_, err_size_);
  }
  // Standard output after the reset messages (which it must begin with).
  std::string report() {
    const std::string all = out();
    EXPECT_EQ(all.substr(0, reset_output.size()), reset_output);
    // Output shorter than the reset text gives an empty report, since substr would throw for a
    // start beyond the end. The mismatch itself has already been recorded by the expectation
    // above.
    return all.size() > reset_output.size() ? all.substr(reset_output.size()) : "";
  }

  fs::path dir_;

 private:
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  char* out_buffer_ = nullptr;
  char* err_buffer_ = nullptr;
  std::size_t out_size_ = 0, err_size_ = 0;
};

}  // namespace

// The whole run with the default files in the current directory and the
// report at trace line 0.
TEST_F(Bench, HaltAtTheFirstTraceLineWithDefaultFiles) {
  const auto old_dir = fs::current_path();
  // The default file names are relative, so the working directory has to change before the run. It
  // belongs to the whole process and is restored right after the run, before an assertion can
  // leave the test and before TearDown deletes the directory.
  fs::current_path(dir_);
  write_program("// an empty image\n");
  testbench<scripted_processor> tb;
  tb.processor().script = {halting(2)};

  ::testing::internal::CaptureStdout();
  const int status = tb.run();
  const std::string stdout_text = ::testing::internal::GetCapturedStdout();
  fs::current_path(old_dir);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(stdout_text, reset_output + R"(@@@ Unified Memory contents hex on left, decimal on right: 
@@@
@@@
@@                   142 : System halted
@@
@@@ System halted on HALT instruction
@@@
@@
@@  1 cycles / 0 instrs = inf CPI
@@
@@  0.00 ns total time to execute
@@

)");
  // The cycle that halts still gets its trace line, and the final newline is written when the run
  // ends.
  EXPECT_EQ(file("pipeline.out"), header + idle_line("    0") + "\n");
  EXPECT_EQ(file("writeback.out"), "");

  const scripted_processor& p = tb.processor();
  EXPECT_EQ(p.reset_edges, 14u);
  ASSERT_EQ(p.edges.size(), 14u);  // no rising edge after the report
  // time 0, 14 rising edges, 13 falling edges during reset, release, falling edge at 140
  EXPECT_EQ(p.settles, 30u);
  // The report prints elapsed cycles plus one, which gives "1 cycles" here, while the time is
  // computed from the elapsed cycles alone and stays 0.00 ns. With no instruction retired the
  // quotient prints as inf.
  EXPECT_EQ(tb.elapsed_cycles(), 0u);
  EXPECT_EQ(tb.now(), 142u);
}

TEST_F(Bench, CountersCpiAndWritebackLines) {
  write_program("0\n");
  struct retire_case {
    uint8_t count;
    bool wr_valid;
    uint8_t idx;
    uint64_t data;
    uint64_t next_pc;
  };
  // A cycle with a nonzero count gives one log line, whose PC is next_pc - 4: 0x1000 gives 0xffc,
  // and 0 wraps to 0xfffffffffffffffc. The counts before the last row add up to 0+1+2+0+1+1+0+1+0
  // = 6.
  const retire_case cycles[] = {
      {0, true, 5, 99, 0x500},  // no retirement: commit outputs ignored
      {1, true, 3, 10, 0x1000},
      {2, true, 17, ~0ull, 0x2000},  // two retiring: one line
      {0, false, 0, 0, 0},
      {1, false, 9, 7, 0x24},               // writes no register
      {1, true, 0, 0x8000000000000000, 0},  // address wraps below 0
      {0, false, 0, 0, 0},
      {1, true, 31, 1, 8},
      {0, false, 0, 0, 0},
      {2, true, 4, 0x123, 0x40},  // the report's cycle: not counted
  };
  testbench<scripted_processor> tb(files());
  for (const retire_case& c : cycles) {
    scripted_cycle s;
    s.ports.pipeline_retire_count = c.count;
    s.ports.pipeline_commit_wr_valid = c.wr_valid;
    s.ports.pipeline_commit_wr_idx = c.idx;
    s.ports.pipeline_commit_wr_data = c.data;
    s.ports.pipeline_commit_next_pc = c.next_pc;
    tb.processor().script.push_back(s);
  }
  // The last scripted cycle keeps its retire count of 2 and also halts. Its writeback line is
  // still logged, but its two instructions stay out of the total of 6.
  tb.processor().script.back().ports.pipeline_error_status = 2;

  EXPECT_EQ(tb.run(), 0);
  EXPECT_EQ(file("writeback.out"),
            "PC=0000000000000ffc, REG[ 3]=000000000000000a\n"
            "PC=0000000000001ffc, REG[17]=ffffffffffffffff\n"
            "PC=0000000000000020, ---\n"
            "PC=fffffffffffffffc, REG[ 0]=8000000000000000\n"
            "PC=0000000000000004, REG[31]=0000000000000001\n"
            "PC=000000000000003c, REG[ 4]=0000000000000123\n");
  EXPECT_EQ(report(), R"(@@@ Unified Memory contents hex on left, decimal on right: 
@@@
@@@
@@                   232 : System halted
@@
@@@ System halted on HALT instruction
@@@
@@
@@  10 cycles / 6 instrs = 1.666667 CPI
@@
@@  270.00 ns total time to execute
@@

)");
  // Nine cycles have elapsed when the tenth trace line reports. The report shows 9 + 1 = 10
  // cycles, 10 / 6 = 1.666667 CPI and 9 * 30 = 270 ns, at time 142 + 9 * 10 = 232.
  EXPECT_EQ(tb.elapsed_cycles(), 9u);
  EXPECT_EQ(tb.instr_count(), 6u);
  EXPECT_EQ(err(), "");
}

// Trace columns, register write and bus texts with the memory's real answers,
// and the replies the processor sees.
TEST_F(Bench, TraceLinesShowColumnsRegisterAndBus) {
  write_program("0 abc\n");
  testbench<scripted_processor> tb(files());
  scripted_processor& p = tb.processor();
  // Cycles that aren't filled in below keep default ports and show as idle lines.
  p.script.resize(6);
  {
    pipeline_trace_ports& t = p.script[0].ports;
    t.trace_fetch_IR_1 = 0x40220403;  // addq
    t.trace_fetch_IR_2 = 0x47ff041f;
    t.trace_fetch_NPC = 0x104;
    t.trace_fetch_valid = true;
    t.trace_columns[0] = {0x00000555, 8, true};
    t.trace_columns[1] = {0x47ff041f, 0x100000010, false};  // only the low word shows
    // Addresses print as signed 32-bit decimals: 0x100000010 is cut to 0x10 and shows as 16, and
    // 0xfffffffc shows as -4. An instruction that isn't valid shows "-" whatever its word is, but
    // its address still prints.
    t.trace_columns[2] = {0x20000000, 0xfffffffc, true};
    t.trace_columns[3] = {0x6c000000, 12345, true};
    t.pipeline_commit_wr_valid = true;
    t.pipeline_commit_wr_idx = 3;
    t.pipeline_commit_wr_data = 10;
    p.script[0].request = {1, 8, 0};  // load line 1
  }
  p.script[1].ports.trace_fetch_IR_1 = 0x47ff041f;  // not valid: "-"
  p.script[1].ports.pipeline_commit_wr_data = 5;    // not valid: not shown
  p.script[1].ports.pipeline_commit_wr_idx = 5;
  // A request is a command, an address and data, where 1 loads and 2 stores. Address 0x10000 is
  // 65536, just past the last 8-byte word at 65528, so the memory answers 0 and the trace says
  // rejected.
  p.script[1].request = {2, 0x10000, 5};
  p.script[2].request = {2, 16, 0x77};
  p.script[3].request = {3, 16, 0x1};
  p.script[4].ports.pipeline_commit_wr_valid = true;
  p.script[4].ports.pipeline_commit_wr_idx = 31;
  // Register values print as signed decimals, so this one shows as -16.
  p.script[4].ports.pipeline_commit_wr_data = 0xfffffffffffffff0;
  p.script[5] = halting(2);

  EXPECT_EQ(tb.run(), 0);
  // clang-format off
  EXPECT_EQ(file("pipeline.out"),
            header +
                "\n    0:  260:addq      260:nop     |   8:halt    |  16:-       |  -4:lda     |12345:invalid "
                "r3=10  BUS_LOAD  MEM[8] accepted 1" +
                idle_line("    1") + "BUS_STORE MEM[65536] = 5 rejected" +  //
                idle_line("    2") + "BUS_STORE MEM[16] = 119 accepted 2" +  //
                idle_line("    3") +                                         //
                idle_line("    4") + "r31=-16  " +                           //
                idle_line("    5") + "\n");
  // clang-format on
  // The load of cycle 0 returns in cycle 4; the store took the next free tag.
  ASSERT_EQ(p.edges.size(), 14u + 5u);
  // The first 14 entries are the reset edges, so entry 14 + i is the rising edge that ends trace
  // cycle i. The processor sees the answer to that cycle's request there. The sixth cycle halts
  // before its edge, which leaves five.
  EXPECT_EQ(p.edges[14 + 0].reply.mem_response, 1);
  EXPECT_EQ(p.edges[14 + 1].reply.mem_response, 0);
  EXPECT_EQ(p.edges[14 + 2].reply.mem_response, 2);
  EXPECT_EQ(p.edges[14 + 3].reply.mem_load_tag, 0);
  EXPECT_EQ(p.edges[14 + 4].reply.mem_load_tag, 1);
  EXPECT_EQ(p.edges[14 + 4].reply.mem_load_data, 0xabcu);
  const std::string want_report = R"(@@@ Unified Memory contents hex on left, decimal on right: 
@@@
@@@ mem[    8] = 0000000000000abc : 2748
@@@ mem[   16] = 0000000000000077 : 119
@@@
@@@
@@                   192 : System halted
)";
  EXPECT_EQ(report().substr(0, want_report.size()), want_report);
}

// The memory serves the bus during reset, and the image is there from time 15.
TEST_F(Bench, ImageIsLoadedAfterTheSecondRisingEdge) {
  write_program("0 abc\n");
  testbench<scripted_processor> tb(files());
  scripted_processor& p = tb.processor();
  // Entry k holds what the processor shows after k reset edges: entry 1 is in effect at the
  // falling edge at 10, and entry 14 after the last edge at 135.
  p.reset_script.resize(15);
  p.reset_script[1].request = {1, 8, 0};  // falling edge at 10
  p.reset_script[2].request = {1, 8, 0};  // falling edge at 20
  // A status shown while reset is high is not looked at.
  p.reset_script[1].ports.pipeline_error_status = 3;
  p.reset_script[14].ports.pipeline_error_status = 1;  // after the last edge, before the release
  // One idle cycle is followed by the halting one, so the report comes one period after the
  // earliest possible time: 142 + 10 = 152.
  p.script = {{}, halting(2)};
  EXPECT_EQ(tb.run(), 0);
  EXPECT_EQ(tb.now(), 152u);
  const std::string r = report();
  // The two statuses shown before the release would have given other messages, illegal instruction
  // or memory error. Finding the HALT text shows that neither ended the run.
  EXPECT_NE(r.find("@@@ System halted on HALT instruction\n"), std::string::npos) << r;
  ASSERT_EQ(p.edges.size(), 15u);
  for (unsigned k = 0; k < 14; ++k) EXPECT_TRUE(p.edges[k].reset) << k;
  // Rising edge k (time 10k - 5) is edges[k - 1]; loads return four falling edges later.
  EXPECT_EQ(p.edges[1].reply.mem_response, 1);
  EXPECT_EQ(p.edges[2].reply.mem_response, 2);
  // The load accepted at 10 comes back at the falling edge at 50 and is seen at the rising edge at
  // 55, which is k = 6 and so entry 5. It was read before the image arrived at 15, hence the 0.
  // The load made at 20 follows one entry later with the image's value.
  EXPECT_EQ(p.edges[5].reply.mem_load_tag, 1);
  EXPECT_EQ(p.edges[5].reply.mem_load_data, 0u);  // read at 10, before the image
  EXPECT_EQ(p.edges[6].reply.mem_load_tag, 2);
  EXPECT_EQ(p.edges[6].reply.mem_load_data, 0xabcu);
}

TEST_F(Bench, DumpRunsAndUnknownStatus) {
  // An "@" sets the line number in hexadecimal, and a line is 8 bytes: @5 is address 40 and @1fff
  // is 8191 * 8 = 65528. Each gap between nonzero words shows as a single "@@@" line in the dump.
  write_program("1 2 @5 3 @1fff ffffffffffffffff\n");
  testbench<scripted_processor> tb(files());
  // An unknown status prints in hexadecimal, so 12 shows as "c".
  tb.processor().script = {halting(12)};
  EXPECT_EQ(tb.run(), 0);
  EXPECT_EQ(report(), R"(@@@ Unified Memory contents hex on left, decimal on right: 
@@@
@@@ mem[    0] = 0000000000000001 : 1
@@@ mem[    8] = 0000000000000002 : 2
@@@
@@@ mem[   40] = 0000000000000003 : 3
@@@
@@@ mem[65528] = ffffffffffffffff : 18446744073709551615
@@@
@@                   142 : System halted
@@
@@@ System halted on unknown error code c
@@@
@@
@@  1 cycles / 0 instrs = inf CPI
@@
@@  0.00 ns total time to execute
@@

)");
}

TEST_F(Bench, HaltReasons) {
  const std::pair<uint8_t, const char*> cases[] = {
      {1, "@@@ System halted on memory error\n"},
      {3, "@@@ System halted on illegal instruction\n"},
      {15, "@@@ System halted on unknown error code f\n"},
  };
  write_program("0");
  for (const auto& [status, want] : cases) {
    testbench_files f = files();
    // Each case gets its own output stream, so that a message from an earlier case can't satisfy
    // the search.
    std::FILE* out = std::tmpfile();
    f.out = out;
    testbench<scripted_processor> tb(f);
    tb.processor().script = {halting(status)};
    EXPECT_EQ(tb.run(), 0);
    // C requires a reposition or a flush between writing and reading the same stream. This does
    // both jobs, since reading also has to start at the beginning.
    std::rewind(out);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    EXPECT_NE(text.find(std::string("@@\n") + want + "@@@\n@@\n"), std::string::npos) << text;
  }
}

TEST_F(Bench, RefusedBeforeTheRunStarts) {
  struct refusal_case {
    const char* what;
    const char* program;  // nullptr: no program.mem
    bool writeback_is_directory;
    bool pipeline_in_missing_directory;
    std::string want_err;
  };
  const std::string d = dir_.string();
  const refusal_case cases[] = {
      {"bad image", "1\n2\nzz\n", false, false,
       "coresim: " + d + "/program.mem:3: not a hexadecimal number: \"zz\"\n"},
      {"image past the end", "@1fff 1\n\n2\n", false, false,
       "coresim: " + d + "/program.mem:3: image runs past line 8191\n"},
      {"no image", nullptr, false, false, "coresim: " + d + "/program.mem: No such file or directory\n"},
      {"writeback.out cannot be created", "1", true, false, "coresim: " + d + "/wb: Is a directory\n"},
      {"pipeline.out cannot be created", "1", false, true,
       "coresim: " + d + "/none/pipeline.out: No such file or directory\n"},
  };
  for (const refusal_case& c : cases) {
    fs::remove_all(path("program.mem"));
    if (c.program != nullptr) write_program(c.program);
    testbench_files f = files();
    if (c.writeback_is_directory) {
      f.writeback = path("wb").string();
      fs::create_directories(path("wb"));
    }
    if (c.pipeline_in_missing_directory) f.pipeline = path("none/pipeline.out").string();
    // The streams keep the text of earlier cases, so only what this case adds is compared.
    const std::string err_before = err();
    const std::string out_before = out();
    {
      testbench<scripted_processor> tb(f);
      // The second call must also report an ended run, and the exact comparison below shows that
      // it doesn't print the message again.
      EXPECT_EQ(tb.run(), 1) << c.what;
      EXPECT_TRUE(tb.run(5).ended) << c.what;
    }
    EXPECT_EQ(err().substr(err_before.size()), c.want_err) << c.what;
    EXPECT_EQ(out(), out_before) << c.what << ": nothing on standard output";
    // In the last case the writeback file can be created but the trace file can't. Both must be
    // absent afterwards, so a refusal also has to take back the file it managed to create.
    EXPECT_FALSE(fs::exists(path("pipeline.out"))) << c.what;
    EXPECT_FALSE(fs::exists(path("writeback.out"))) << c.what;
  }

  // A refusal leaves an existing output file as it was.
  write_program("1");
  // Opening the writeback file must not truncate it before the trace file has opened as well,
  // otherwise the old text would be lost here.
  std::ofstream(path("writeback.out")) << "old run\n";
  testbench_files f = files();
  f.pipeline = path("none/pipeline.out").string();
  testbench<scripted_processor> tb(f);
  EXPECT_EQ(tb.run(), 1);
  EXPECT_EQ(file("writeback.out"), "old run\n");
}

TEST_F(Bench, BoundedRunThenCloseKeepsTheTrace) {
  write_program("0");
  std::ofstream(path("pipeline.out")) << "a much longer stale trace from an earlier run\n";
  testbench<scripted_processor> tb(files());
  scripted_cycle c;
  c.ports.trace_fetch_IR_1 = 0x20000000;
  c.ports.trace_fetch_IR_2 = 0x47ff041f;
  c.ports.trace_fetch_valid = true;
  c.ports.trace_columns[0] = {0x00000556, 0, true};
  c.ports.trace_columns[1] = {0x47ff041f, 0, false};
  c.ports.trace_columns[3] = {0x47ff041f, 0, true};
  c.ports.pipeline_retire_count = 1;
  // The script is empty, so these outputs are shown in every cycle. No status is set, so only the
  // bound given to run stops it.
  tb.processor().after_script = c;

  const run_status s = tb.run(3);
  EXPECT_FALSE(s.ended);
  EXPECT_EQ(tb.elapsed_cycles(), 3u);
  EXPECT_EQ(tb.instr_count(), 3u);
  const std::array<uint64_t, 5> m = tb.trace_mnemonics();
  // A mnemonic is packed as ASCII with its last character in the lowest byte: 'l' 0x6c, 'd' 0x64,
  // 'a' 0x61. "call_pal" fills all 8 bytes. Element 0 is the first fetched instruction, and the
  // other four are the trace columns; the second fetched instruction isn't included.
  EXPECT_EQ(m[0], 0x6c6461u);            // "lda"
  EXPECT_EQ(m[1], 0x63616c6c5f70616cu);  // "call_pal"
  EXPECT_EQ(m[2], 0x2du);                // "-"
  EXPECT_EQ(m[3], get_instr_string(0, false));
  EXPECT_EQ(m[4], 0x6e6f70u);  // "nop"

  // A second bounded run continues where the first stopped, so the trace has 3 + 2 = 5 lines
  // numbered 0 to 4. The exact comparison also shows that nothing of the stale trace is left.
  EXPECT_FALSE(tb.run(2).ended);
  tb.close_files();
  const std::string line =
      ":    0:lda         0:nop     |   0:call_pal|   0:-       |   0:-       |   0:nop     ";
  EXPECT_EQ(file("pipeline.out"), header + "\n    0" + line + "\n    1" + line + "\n    2" + line +
                                      "\n    3" + line + "\n    4" + line + "\n");
  // A bounded run that hasn't ended prints no halt report, even once its files are closed.
  EXPECT_EQ(out(), reset_output);
}

// The in-order core's harness: 4 reset edges, five trace columns, a memory
// without latency.
TEST_F(Bench, BaseHarness) {
  write_program("0 5");
  testbench<scripted_processor, base_harness> tb(files());
  static_assert(decltype(tb)::memory_type::mem_tag_count == 8);
  scripted_processor& p = tb.processor();
  p.script.resize(2);
  p.script[0].ports.trace_fetch_IR_1 = 0x47ff041f;
  p.script[0].ports.trace_fetch_IR_2 = 0x00000555;  // no column of its own
  p.script[0].ports.trace_fetch_NPC = 4;
  p.script[0].ports.trace_fetch_valid = true;
  p.script[0].request = {1, 8, 0};
  p.script[1] = halting(2);
  EXPECT_EQ(tb.run(), 0);
  // The reset edges are at 5, 15, 25 and 35, with the release at 36. The halt in the second cycle
  // is then reported at 42 + 10 = 52.
  EXPECT_EQ(p.reset_edges, 4u);
  EXPECT_EQ(p.edges[4].reply.mem_response, 1);
  // The tag and the data arrive at the same edge as the acceptance, where the other harness takes
  // four more cycles.
  EXPECT_EQ(p.edges[4].reply.mem_load_tag, 1);
  EXPECT_EQ(p.edges[4].reply.mem_load_data, 5u);
  const std::string columns = "|   0:-       |   0:-       |   0:-       |   0:-       ";
  EXPECT_EQ(file("pipeline.out"), header + "\n    0:    4:nop     " + columns +
                                      "BUS_LOAD  MEM[8] accepted 1" + "\n    1:    0:-       " + columns +
                                      "\n");
  const std::string all = out();
  const std::string want_start = R"(@@
@@
@@                     0  Asserting System reset......
@@
@@                    10 : System STILL at reset, can't show anything
@@
@@
@@                    20 : System STILL at reset, can't show anything
@@
@@
@@                    30 : System STILL at reset, can't show anything
@@
@@                    36  Deasserting System reset......
@@
@@
@@@ Unified Memory contents hex on left, decimal on right: 
)";
  EXPECT_EQ(all.substr(0, want_start.size()), want_start);
  EXPECT_NE(all.find("@@                    52 : System halted\n"), std::string::npos);
}

// A run that never halts, stopped by a signal: the trace up to the stop is
// kept, both files are complete, the reset messages are out, and the process
// ends by the signal.
TEST_F(Bench, StopSignalKeepsTheTrace) {
  write_program("0");
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove(path("pipeline.out"));
    fs::remove(path("writeback.out"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit no_core { 0, 0 };
      setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT's and SIGXCPU's default action dumps core
      testbench_files f = files();
      f.out = std::fopen(path("stdout.txt").c_str(), "w");
      f.err = f.out;
      testbench<scripted_processor> tb(f);
      never_halt(tb.processor());
      _exit(tb.run() + 100);  // never reached: the signal ends the process
    }
    // Wait until the child has written part of its trace, then stop it.
    ASSERT_TRUE(wait_for_content(path("pipeline.out"))) << "no trace written";
    ASSERT_EQ(kill(child, sig), 0);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exit status " << WEXITSTATUS(wstatus);
    EXPECT_EQ(WTERMSIG(wstatus), sig);

    const std::string trace = file("pipeline.out");
    ASSERT_EQ(trace.substr(0, header.size()), header);
    ASSERT_EQ(trace.back(), '\n');
    // Every line is complete and numbered in order, and the writeback log
    // has one line for each of them.
    std::istringstream lines(trace.substr(header.size() + 1, trace.size() - header.size() - 2));
    std::string l;
    long n = 0;
    const std::string tail =
        ":    0:nop         0:nop     |   0:-       |   0:-       |   0:-       |   0:-       r1=0  ";
    while (std::getline(lines, l)) {
      char number[16];
      std::snprintf(number, sizeof number, "%5ld", n);
      ASSERT_EQ(l, number + tail) << "line " << n;
      ++n;
    }
    EXPECT_GT(n, 100);
    std::string want_wb;
    for (long k = 0; k < n; ++k) want_wb += "PC=0000000000000000, REG[ 1]=0000000000000000\n";
    EXPECT_EQ(file("writeback.out"), want_wb);
    EXPECT_EQ(file("stdout.txt"), reset_output);
  }
}

// An output file that is a FIFO without a reader blocks its open; a stop
// signal ends the wait and the process, and the writeback file it had
// created is removed again.
TEST_F(Bench, StopSignalEndsABlockedOpen) {
  write_program("0");
  // Opening a FIFO for writing waits until some process opens it for reading, which never happens
  // here.
  ASSERT_EQ(mkfifo(path("pipeline.out").c_str(), 0600), 0);
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testbench_files f = files();
      f.out = std::fopen("/dev/null", "w");
      f.err = f.out;
      testbench<scripted_processor> tb(f);
      _exit(tb.run() + 100);
    }
    // "writeback.out" opens first, then the open of the FIFO waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(path("writeback.out"))) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "writeback.out not created";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The file's existence shows only that the first open is done. The pause gives the child time
    // to reach the second one and block there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(kill(child, sig), 0);
    int wstatus = 0;
    pid_t done = 0;
    const auto stop_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // waitpid with WNOHANG returns 0 while the child is still running. Polling with a deadline
    // turns a child that stays blocked into a failure instead of hanging the test.
    while ((done = waitpid(child, &wstatus, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < stop_deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
      // The child is killed and reaped before the test fails, so that no blocked process stays
      // behind.
      kill(child, SIGKILL);
      waitpid(child, &wstatus, 0);
      FAIL() << "the signal did not end the blocked open";
    }
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exit status " << WEXITSTATUS(wstatus);
    EXPECT_EQ(WTERMSIG(wstatus), sig);
    // The next signal's child needs this as well, since its wait takes the appearance of the file
    // as the start of the run.
    EXPECT_FALSE(fs::exists(path("writeback.out")));
  }
}

// A stop signal the caller ignores (a background job's SIGINT, nohup's
// SIGHUP) stays ignored; SIGTERM still stops the run.
TEST_F(Bench, IgnoredStopSignalStaysIgnored) {
  write_program("0");
  for (const int sig : {SIGINT, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove(path("pipeline.out"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(sig, SIG_IGN);
      testbench_files f = files();
      f.out = std::fopen("/dev/null", "w");
      f.err = f.out;
      testbench<scripted_processor> tb(f);
      _exit(tb.run() + 100);
    }
    ASSERT_TRUE(wait_for_content(path("pipeline.out"))) << "no trace written";
    ASSERT_EQ(kill(child, sig), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int wstatus = 0;
    EXPECT_EQ(waitpid(child, &wstatus, WNOHANG), 0) << "an ignored signal stopped the run";
    ASSERT_EQ(kill(child, SIGTERM), 0);
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wstatus));
    EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
    EXPECT_EQ(file("pipeline.out").back(), '\n');
  }
}

// A second stop signal (a double Ctrl-C) at any moment of the completion of
// the files changes nothing: both files end in a complete line and agree,
// the reset messages are out, and the process ends by the first signal.
// The gap between the two signals sweeps across the completion window.
TEST_F(Bench, SecondStopSignalWhileTheFilesAreCompleted) {
  write_program("0");
  int whole = 0;
  for (int gap_us = 0; gap_us < 400; gap_us += 10) {
    SCOPED_TRACE("second signal after " + std::to_string(gap_us) + " us");
    fs::remove(path("pipeline.out"));
    fs::remove(path("writeback.out"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testbench_files f = files();
      f.out = std::fopen(path("stdout.txt").c_str(), "w");
      f.err = f.out;
      testbench<scripted_processor> tb(f);
      never_halt(tb.processor());
      _exit(tb.run() + 100);
    }
    ASSERT_TRUE(wait_for_content(path("pipeline.out")));
    const int second = gap_us % 20 == 0 ? SIGINT : SIGTERM;
    ASSERT_EQ(kill(child, SIGINT), 0);
    const auto sent = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - sent < std::chrono::microseconds(gap_us)) {
    }
    kill(child, second);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exit status " << WEXITSTATUS(wstatus);
    EXPECT_EQ(WTERMSIG(wstatus), SIGINT) << "ended by the second signal";

    const std::string trace = file("pipeline.out");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    std::size_t writes = 0;
    for (std::size_t at = trace.find(" r1=0 "); at != std::string::npos; at = trace.find(" r1=0 ", at + 1))
      ++writes;
    const std::string wb = file("writeback.out");
    EXPECT_EQ(std::count(wb.begin(), wb.end(), '\n'), static_cast<long>(writes));
    EXPECT_TRUE(wb.empty() || wb.back() == '\n');
    EXPECT_EQ(file("stdout.txt"), reset_output);
    whole += !HasFailure();
  }
  EXPECT_EQ(whole, 40);
}

// A stop signal while a write waits for a reader that does not read (a
// FIFO or a pipe held open) ends the run within a second, by the signal:
// the outputs that can be completed are, the stalled one is left as it is.
// This holds for the trace files during the run and for standard output
// during the report.
TEST_F(Bench, StopSignalEndsABlockedWrite) {
  enum class stalled { pipeline, writeback, report };
  const stalled cases[] = {stalled::pipeline, stalled::writeback, stalled::report};
  for (const stalled which : cases) {
    SCOPED_TRACE(static_cast<int>(which));
    fs::remove(path("pipeline.out"));
    fs::remove(path("writeback.out"));
    int reader = -1;  // held open and never read
    int out_fd = -1;
    if (which == stalled::report) {
      // A report far longer than a pipe holds: every memory line is set.
      std::string image;
      for (int k = 1; k <= 8192; ++k) image += "1\n";
      write_program(image);
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      reader = fds[0];
      out_fd = fds[1];
    } else {
      write_program("0");
      const fs::path fifo = path(which == stalled::pipeline ? "pipeline.out" : "writeback.out");
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(reader);
      testbench_files f = files();
      f.out = out_fd >= 0 ? fdopen(out_fd, "w") : std::fopen(path("stdout.txt").c_str(), "w");
      f.err = std::fopen("/dev/null", "w");
      testbench<scripted_processor> tb(f);
      never_halt(tb.processor());
      if (which == stalled::report) tb.processor().script = {tb.processor().after_script, halting(2)};
      _exit(tb.run() + 100);
    }
    if (out_fd >= 0) ::close(out_fd);
    // The child is blocked once the reader's pipe is full.
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int queued = 0;
    while (ioctl(reader, FIONREAD, &queued) == 0 && queued < capacity) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pipe never filled";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(kill(child, SIGTERM), 0);
    int wstatus = 0;
    const bool ended = wait_at_most(child, std::chrono::milliseconds(1000), wstatus);
    ::close(reader);
    ASSERT_TRUE(ended) << "still blocked a second after the signal";
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exit status " << WEXITSTATUS(wstatus);
    EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
    if (which != stalled::pipeline) {
      const std::string trace = file("pipeline.out");
      ASSERT_FALSE(trace.empty());
      EXPECT_EQ(trace.back(), '\n');
    }
    if (which != stalled::writeback) {
      const std::string wb = file("writeback.out");
      ASSERT_FALSE(wb.empty());
      EXPECT_EQ(wb.back(), '\n');
    }
    if (which != stalled::report) {
      EXPECT_EQ(file("stdout.txt"), reset_output);
    }
  }
}
