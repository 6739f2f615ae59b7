#include "sim/hex_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace coresim;
using namespace std::string_literals;

namespace {

using lines = std::vector<std::pair<std::size_t, uint64_t>>;

// Parses text that must be good and returns the lines it set, in order.
lines parse_good(const std::string& text) {
  hex_image image;
  const auto error = parse_hex_image(text, image);
  EXPECT_FALSE(error.has_value()) << text << ": " << (error ? error->reason : "");
  lines set;
  for (std::size_t i = 0; i < hex_image_lines; ++i)
    if (image.written[i]) set.emplace_back(i, image.lines[i]);
  return set;
}

// The same text handed to the parser in two pieces, split at every point:
// each split must give the whole text's lines and error.
void expect_same_in_two_pieces(const std::string& text) {
  hex_image whole;
  const auto want = parse_hex_image(text, whole);
  for (std::size_t k = 0; k <= text.size(); ++k) {
    hex_image image;
    hex_image_parser parser(image);
    auto error = parser.feed(std::string_view(text).substr(0, k));
    if (!error) error = parser.feed(std::string_view(text).substr(k));
    if (!error) error = parser.finish();
    ASSERT_EQ(error.has_value(), want.has_value()) << text << " split at " << k;
    if (want) {
      EXPECT_EQ(error->line, want->line) << text << " split at " << k;
      EXPECT_EQ(error->reason, want->reason) << text << " split at " << k;
    } else {
      EXPECT_EQ(image.written, whole.written) << text << " split at " << k;
      EXPECT_EQ(image.lines, whole.lines) << text << " split at " << k;
    }
  }
}

}  // namespace

TEST(HexImage, GoodForms) {
  struct good_case {
    const char* text;
    lines want;
  };
  const good_case cases[] = {
      {"", {}},
      {"1 2\n3", {{0, 1}, {1, 2}, {2, 3}}},
      {"47ff041f47ff041f\n0000000000000555", {{0, 0x47ff041f47ff041f}, {1, 0x555}}},
      {"FFFFFFFFFFFFFFFF abcDEF", {{0, ~0ull}, {1, 0xabcdef}}},
      {"0000000000000000 0", {{0, 0}, {1, 0}}},  // zeros are still written
      {"// comment 12\n5 // 6 7\n8", {{0, 5}, {1, 8}}},
      {"1 /* 2\n 3 */ 4", {{0, 1}, {1, 4}}},
      {"1/*x*/2//y\n3", {{0, 1}, {1, 2}, {2, 3}}},
      {"@10 a b @2 c", {{2, 0xc}, {0x10, 0xa}, {0x11, 0xb}}},
      {"@1fff 9", {{8191, 9}}},
      {"@00001fff 9", {{8191, 9}}},
      {"\t1\r\n\f2 ", {{0, 1}, {1, 2}}},
      {"@1ffe 1 2 @0 3", {{0, 3}, {8190, 1}, {8191, 2}}},
      {"@1FFF 9", {{8191, 9}}},
      {"1 // a comment that ends the file", {{0, 1}}},
      {"1 //", {{0, 1}}},
      {"1 /**/", {{0, 1}}},
  };
  for (const good_case& c : cases) {
    EXPECT_EQ(parse_good(c.text), c.want) << c.text;
    expect_same_in_two_pieces(c.text);
  }
}

TEST(HexImage, ErrorsNameTheirLine) {
  struct bad_case {
    const char* text;
    unsigned line;
    const char* reason;
  };
  const bad_case cases[] = {
      {"1\n2\nxyz\n", 3, "not a hexadecimal number: \"xyz\""},
      {"12g4", 1, "not a hexadecimal number: \"12g4\""},
      {"0x10", 1, "not a hexadecimal number: \"0x10\""},
      {"1 / 2", 1, "not a hexadecimal number: \"/\""},
      {"1\n\n00000000000000001", 3, "number longer than 16 hexadecimal digits: \"00000000000000001\""},
      {"@2000 1", 1, "line address \"@2000\" is above 1fff (line 8191)"},
      {"\n@2000", 2, "line address \"@2000\" is above 1fff (line 8191)"},
      {"@100000000000000001fff", 1, "line address \"@100000000000000001fff\" is above 1fff (line 8191)"},
      {"@ 10", 1, "\"@\" without a line address"},
      {"1\n@\t10", 2, "\"@\" without a line address"},
      {"1\r\n2\r\nzz\r\n", 3, "not a hexadecimal number: \"zz\""},
      {"1 @1FFF 2 3", 1, "image runs past line 8191"},
      {"@1g", 1, "not a hexadecimal line address: \"@1g\""},
      {"@1fff 1\n2", 2, "image runs past line 8191"},
      {"1\n/* open\n\n", 2, "unterminated /* comment"},
      {"1 /*/", 1, "unterminated /* comment"},
      // CR, LF and CR LF each end a line, in comments too.
      {"1\r2\rzz", 3, "not a hexadecimal number: \"zz\""},
      {"1\r\r\nzz", 3, "not a hexadecimal number: \"zz\""},
      {"1\n\rzz", 3, "not a hexadecimal number: \"zz\""},
      {"// comment\rzz", 2, "not a hexadecimal number: \"zz\""},
      {"/* a\r\n b\r */ zz", 3, "not a hexadecimal number: \"zz\""},
      {"1\r/* open\r", 2, "unterminated /* comment"},
      // A message quotes at most 40 characters of a token.
      {"0123456789012345678901234567890123456789xyz", 1,
       "not a hexadecimal number: \"0123456789012345678901234567890123456789...\""},
  };
  for (const bad_case& c : cases) {
    hex_image image;
    const auto error = parse_hex_image(c.text, image);
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->line, c.line) << c.text;
    EXPECT_EQ(error->reason, c.reason) << c.text;
    expect_same_in_two_pieces(c.text);
  }
}

// A token is quoted with every byte that is not printable ASCII escaped, so
// a NUL does not cut the message short and an escape sequence does not reach
// the terminal.
TEST(HexImage, MessagesEscapeTheToken) {
  const std::pair<std::string, std::string> cases[] = {
      {"1 a\0b"s, "not a hexadecimal number: \"a\\x00b\""},
      {"\x1b[2J\x1b[H", "not a hexadecimal number: \"\\x1b[2J\\x1b[H\""},
      {"@1\x07", "not a hexadecimal line address: \"@1\\x07\""},
      {"say\"\\x", "not a hexadecimal number: \"say\\\"\\\\x\""},
      {"\xc3\xa9\x7f", "not a hexadecimal number: \"\\xc3\\xa9\\x7f\""},
  };
  for (const auto& [text, reason] : cases) {
    hex_image image;
    const auto error = parse_hex_image(text, image);
    ASSERT_TRUE(error.has_value()) << text;
    EXPECT_EQ(error->reason, reason);
  }
}

// A token longer than any valid one is refused while it is still being
// read, so an endless token (a file of NUL bytes) costs no memory; a line
// address may have any number of leading zeros.
TEST(HexImage, LongTokensAreRefusedBeforeTheyEnd) {
  std::string nuls;
  for (int k = 0; k < 40; ++k) nuls += "\\x00";
  const std::pair<std::string, std::string> cases[] = {
      {std::string(41, '\0'), "not a hexadecimal number: \"" + nuls + "...\""},
      {std::string(100000, '0'),
       "number longer than 16 hexadecimal digits: \"" + std::string(40, '0') + "...\""},
      {"@" + std::string(100000, 'f'),
       "line address \"@" + std::string(39, 'f') + "...\" is above 1fff (line 8191)"},
  };
  for (const auto& [text, reason] : cases) {
    hex_image image;
    hex_image_parser parser(image);
    const auto error = parser.feed(text);  // no end of text yet
    ASSERT_TRUE(error.has_value()) << reason;
    EXPECT_EQ(error->reason, reason);
  }

  EXPECT_EQ(parse_good("@" + std::string(100000, '0') + "1 5"), (lines{{1, 5}}));
}

TEST(HexImage, ApplyKeepsLinesTheTextDoesNotReach) {
  hex_image image;
  ASSERT_FALSE(parse_hex_image("1 @3 0", image));
  std::array<uint64_t, hex_image_lines> memory{};
  memory.fill(7);
  image.apply(memory);
  EXPECT_EQ(memory[0], 1u);
  EXPECT_EQ(memory[1], 7u);
  EXPECT_EQ(memory[3], 0u);
  EXPECT_EQ(memory[4], 7u);
}

TEST(HexImage, FilesAndMessages) {
  const auto dir = std::filesystem::temp_directory_path() / ("hex_image_test." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string good = (dir / "program.mem").string();
  std::ofstream(good) << "// image\n@4\n0123456789abcdef\n";

  hex_image image;
  EXPECT_FALSE(read_hex_image(good, image).has_value());
  EXPECT_EQ(image.lines[4], 0x0123456789abcdefu);

  hex_image other;
  const auto missing = read_hex_image((dir / "none.mem").string(), other);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(hex_image_message("none.mem", *missing), "coresim: none.mem: No such file or directory");

  const auto directory = read_hex_image(dir.string(), other);
  ASSERT_TRUE(directory.has_value());
  EXPECT_EQ(hex_image_message("d", *directory), "coresim: d: Is a directory");

  std::ofstream(good) << "1\n2\n\nzz\n";
  const auto bad = read_hex_image(good, other);
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(hex_image_message("program.mem", *bad),
            "coresim: program.mem:4: not a hexadecimal number: \"zz\"");

  // Anything but a regular file is refused at once: a FIFO without a writer
  // does not wait for one, a device is not read without end.
  const std::string fifo = (dir / "fifo.mem").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero_link = (dir / "zero.mem").string();
  std::filesystem::create_symlink("/dev/zero", zero_link);
  for (const std::string& path : {fifo, zero_link, std::string("/dev/urandom")}) {
    const auto refused = read_hex_image(path, other);
    ASSERT_TRUE(refused.has_value()) << path;
    EXPECT_EQ(hex_image_message("p", *refused), "coresim: p: not a regular file");
  }

  // A raised stop flag gives the read up, with no message of its own.
  const volatile std::sig_atomic_t stop = SIGINT;
  hex_image stopped;
  const auto given_up = read_hex_image(good, stopped, &stop);
  ASSERT_TRUE(given_up.has_value());
  EXPECT_TRUE(given_up->stopped);
  EXPECT_TRUE(stopped.written.none());

  std::filesystem::remove_all(dir);
}
