#include "sim/hex_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

using namespace coresim;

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
  };
  for (const bad_case& c : cases) {
    hex_image image;
    const auto error = parse_hex_image(c.text, image);
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->line, c.line) << c.text;
    EXPECT_EQ(error->reason, c.reason) << c.text;
  }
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

  std::filesystem::remove_all(dir);
}
