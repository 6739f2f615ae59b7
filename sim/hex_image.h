// Hexadecimal memory image ("program.mem"): text of hexadecimal numbers, each
// one whole 64-bit line, filling consecutive lines from 0; "@<hex>" sets the
// line of the next number; "//" to end of line and "/* */" are comments.
// A CR, an LF or a CR LF pair each end a text line.
#pragma once
#include <array>
#include <bitset>
#include <csignal>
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
// as a whole could not be read. `stopped` is set when the read was given up
// because the stop flag was raised (a signal), not because of the image.
struct hex_image_error {
  uint64_t line = 0;
  std::string reason;
  bool stopped = false;
};

// Parses an image handed over in pieces of any size, in bounded memory: the
// state between pieces is a few words and at most the first characters of
// the token in progress. An error is reported as soon as it is certain.
class hex_image_parser {
 public:
  // `first_line` numbers the text's first line (a text handed over from
  // the middle of a longer one).
  explicit hex_image_parser(hex_image& image, uint64_t first_line = 1) : image_(image), line_(first_line) {}

  // Parses the next piece; returns the first error. After an error the
  // parser must not be fed again.
  std::optional<hex_image_error> feed(std::string_view piece);
  // The end of the text.
  std::optional<hex_image_error> finish();

  // Longest part of a token quoted in a message.
  static constexpr std::size_t quote_limit = 40;

 private:
  enum class state : uint8_t { between, token, line_comment, block_comment };

  std::optional<hex_image_error> take(char c);
  std::optional<hex_image_error> token_char(char c);
  std::optional<hex_image_error> end_token();
  void begin_token();
  std::optional<hex_image_error> token_error() const;
  std::string quoted() const;

  hex_image& image_;
  state state_ = state::between;
  uint64_t line_ = 1;
  bool after_cr_ = false;       // the last character was a CR (a following LF ends no line)
  bool slash_pending_ = false;  // a '/' that may start a comment, not yet decided
  bool star_seen_ = false;      // in a block comment: the last character was '*'
  uint64_t comment_line_ = 0;   // line where the open block comment started
  std::size_t next_ = 0;        // line of the image that the next number fills

  // The token in progress.
  uint64_t token_line_ = 0;
  std::size_t token_length_ = 0;
  char token_start_[quote_limit + 1] = {};  // its first characters, as many as fit
  bool is_address_ = false;
  bool bad_digit_ = false;
  std::size_t significant_ = 0;  // digits from the first non-zero one
  uint64_t value_ = 0;
};

// Parses `text` into `image` (which should start empty). Returns the first
// error, if any; on error the image is partly filled and must not be used.
std::optional<hex_image_error> parse_hex_image(std::string_view text, hex_image& image);

// Reads the file at `path` and parses it as it reads, in bounded memory (a
// piece at a time through a buffer on the heap; no room for it is an error
// of the file). A path that is not a regular file (a directory, a device, a
// FIFO) is refused without waiting for a writer. When `stop` is given, the read is given up
// (an error with `stopped` set) once *stop is non-zero: between pieces, and
// when a signal interrupts a read.
std::optional<hex_image_error> read_hex_image(const std::string& path, hex_image& image,
                                              const volatile std::sig_atomic_t* stop = nullptr);

// "<program>: <path>:<line>: <reason>", or "<program>: <path>: <reason>" for line 0.
std::string hex_image_message(const std::string& path, const hex_image_error& error,
                              const std::string& program = "coresim");

}  // namespace coresim
