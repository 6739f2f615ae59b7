// How coresim reads "program.mem" as a user's run meets it: images that are
// not regular files, a load cut short by a signal, and the same reading of
// every image by coresim and by tools/reference-run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/tools_support.h"

namespace {

namespace fs = std::filesystem;
namespace tl = coresim::test;
using namespace std::string_literals;

const std::string coresim = std::string(CORESIM_BINARY_DIR) + "/coresim";

tl::command_result run_in(const tl::temp_dir& dir, const std::string& command) {
  return tl::run_command("cd " + tl::shell_quote(dir.path().string()) + " && " + command);
}

// A device or a FIFO in place of the image is refused at once: no endless
// read of /dev/zero, no wait for a FIFO's writer.
TEST(ImageReading, RefusesWhatIsNotARegularFile) {
  const char* const targets[] = {"/dev/zero", "/dev/urandom", "fifo", "."};
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    tl::temp_dir dir("coresim-image-kind");
    if (target == "fifo"s) {
      ASSERT_EQ(mkfifo((dir / "program.mem").c_str(), 0600), 0);
    } else if (target == "."s) {
      fs::create_directory(dir / "program.mem");
    } else {
      fs::create_symlink(target, dir / "program.mem");
    }
    const auto r = run_in(dir, "timeout -s KILL 10 " + tl::shell_quote(coresim));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, target == "."s ? "coresim: program.mem: Is a directory\n"
                                    : "coresim: program.mem: not a regular file\n");
    EXPECT_FALSE(fs::exists(dir / "pipeline.out"));
  }
}

// A long valid image loads in bounded memory: 300 MB of white space after a
// HALT word runs to its report with 64 MB of address space. SIGINT in the
// middle of loading it ends the process by the signal at once, before
// anything is opened or printed.
TEST(ImageReading, LongImageLoadsInBoundedMemoryAndStopsOnASignal) {
  tl::temp_dir dir("coresim-long-load");
  const auto made =
      run_in(dir, "{ echo 0000000000000555; head -c 300000000 /dev/zero | tr '\\0' ' '; } > program.mem");
  ASSERT_EQ(made.exit_code, 0) << made.err;

#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer maps terabytes of shadow memory: no address-space bound can hold there.
  const std::string bound;
#else
  const std::string bound = "ulimit -v 65536 && ";
#endif
  const auto whole = run_in(dir, bound + tl::shell_quote(coresim));
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_NE(whole.out.find("@@@ System halted on HALT instruction\n"), std::string::npos);

  fs::remove(dir / "pipeline.out");
  fs::remove(dir / "writeback.out");
  // timeout exits 124 when it had to send its signal.
  const auto r = run_in(dir, "timeout -s INT 0.1 " + tl::shell_quote(coresim) + "; echo $? >status");
  EXPECT_EQ(tl::read_file(dir / "status"), "124\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir / "writeback.out"));
  EXPECT_FALSE(fs::exists(dir / "pipeline.out"));
}

// Every image below, after a HALT word at line 0, is read alike by coresim
// (its final memory dump, as nothing is stored) and by tools/reference-run:
// the same memory, or both refuse it with the same reason.
TEST(ImageReading, CoresimAndReferenceRunReadImagesAlike) {
  // clang-format off
  const std::string images[] = {
      "@10 1 2\n",
      "// comment\r@10 7\r8\r",                    // CR-only line ends end a // comment
      "@10 7\r\n/* a\r\n b */ 8\r\n",
      "1/*c*/2//d\n3",                              // comments against the numbers
      "/*/ 1 */ 2",
      "@0000000000010 5",                           // leading zeros in a line address
      "@1fff 9",
      "ABCDEF abcdef FFFFFFFFFFFFFFFF",
      "0000000000000001",
      "00000000000000001",                          // 17 digits with a leading zero
      "1 /* open",                                   // unterminated comment
      "@1fff 9 a",                                   // past the last line
      "@2000 1",
      "1 / 2",
      "@ 1",
      "1 a\0b"s,
      "1\r2\rzz\r",
  };
  // clang-format on
  for (const std::string& rest : images) {
    SCOPED_TRACE(rest);
    tl::temp_dir dir("coresim-agree");
    tl::write_file(dir / "program.mem", "0000000000000555\n" + rest);
    const auto sim = run_in(dir, "timeout -s KILL 20 " + tl::shell_quote(coresim));
    const auto ref = tl::reference_run(tl::source_root(), dir / "program.mem");
    if (sim.exit_code == 0) {
      ASSERT_EQ(ref.exit_code, 0) << ref.err;
      const std::string title = "@@@ Unified Memory contents hex on left, decimal on right: \n";
      const auto start = sim.out.find(title);
      ASSERT_NE(start, std::string::npos);
      const auto end = sim.out.find("@@  ", start);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(sim.out.substr(start + title.size(), end - start - title.size()), ref.out);
    } else {
      EXPECT_EQ(sim.exit_code, 1) << sim.err;
      EXPECT_NE(ref.exit_code, 0) << ref.out;
      // "coresim: program.mem:<line>: <reason>" against the reference's
      // "coresim_image: <path>:<line>: <reason>".
      const std::string prefix = "coresim: program.mem";
      ASSERT_EQ(sim.err.rfind(prefix, 0), 0u) << sim.err;
      EXPECT_EQ(ref.err, "coresim_image: " + (dir / "program.mem").string() + sim.err.substr(prefix.size()));
    }
  }
}

// Line numbers past 2^32: the parser is started 2 lines short of 2^32, as
// if 4 GiB of text had gone before, and each error names its true line.
TEST(ImageReading, LineNumbersPastTwoToThe32) {
  constexpr uint64_t first = (uint64_t{1} << 32) - 2;
  struct case_ {
    std::string text;
    uint64_t want_line;
  };
  const case_ cases[] = {
      {"1\n\n\nzz\n", first + 3},           // a bad token
      {"1\r\n2\r3\n/* open", first + 3},    // an unterminated comment, where it starts
      {"@1fff 1\n\n\n\n\n\n2", first + 6},  // past the last line
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.text);
    coresim::hex_image image;
    coresim::hex_image_parser parser(image, first);
    auto error = parser.feed(c.text);
    if (!error) error = parser.finish();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->line, c.want_line);
    const std::string message = coresim::hex_image_message("program.mem", *error);
    EXPECT_EQ(message.rfind("coresim: program.mem:" + std::to_string(c.want_line) + ": ", 0), 0u) << message;
  }
}

}  // namespace
