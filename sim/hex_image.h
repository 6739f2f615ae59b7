// Hexadecimal memory image ("program.mem"): text of hexadecimal numbers, each
// one whole 64-bit line, filling consecutive lines from 0; "@<hex>" sets the
// line of the next number; "//" to end of line and "/* */" are comments.
#pragma once
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace coresim {

constexpr std::size_t hex_image_lines = 8192;

// A parsed image: the value of every line the text sets, and which lines it sets.
struct hex_image {
  std::array<uint64_t, hex_image_lines> lines{};
  std::bitset<hex_image_lines> written;

  // Copies the lines the text set into `memory`; the others keep their contents.
  void apply(std::array<uint64_t, hex_image_lines>& memory) const {
    for (std::size_t i = 0; i < hex_image_lines; ++i)
      if (written[i]) memory[i] = lines[i];
  }
};

// Why an image was refused. `line` is the 1-based text line, 0 when the file
// as a whole could not be read.
struct hex_image_error {
  unsigned line = 0;
  std::string reason;
};

// Parses `text` into `image` (which should start empty). Returns the first
// error, if any; on error the image is partly filled and must not be used.
std::optional<hex_image_error> parse_hex_image(std::string_view text, hex_image& image);

// Reads the file at `path` and parses it.
std::optional<hex_image_error> read_hex_image(const std::string& path, hex_image& image);

// "coresim: <path>:<line>: <reason>", or "coresim: <path>: <reason>" for line 0.
std::string hex_image_message(const std::string& path, const hex_image_error& error);

}  // namespace coresim
