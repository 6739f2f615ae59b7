#include "sim/hex_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "sim/malloc_ptr.h"

namespace coresim {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

hex_image_error error_at(uint64_t line, std::string reason) { return {line, std::move(reason)}; }

// Closes a descriptor when it goes out of scope.
struct fd_closer {
  int fd;
  ~fd_closer() { ::close(fd); }
};

}  // namespace

std::optional<hex_image_error> hex_image_parser::feed(std::string_view piece) {
  const char* const d = piece.data();
  const std::size_t n = piece.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs that change nothing but the CR flag (blanks between tokens, the
    // body of a comment up to its possible end) are skipped in one loop.
    if (!slash_pending_) {
      // Line ends stop a run because take must count them. A block comment whose last character
      // was '*' is not skipped either, as a '/' may close it next.
      std::size_t j = i;
      if (state_ == state::between) {
        while (j < n && (d[j] == ' ' || d[j] == '\t' || d[j] == '\f' || d[j] == '\v')) ++j;
      } else if (state_ == state::line_comment) {
        while (j < n && d[j] != '\n' && d[j] != '\r') ++j;
      } else if (state_ == state::block_comment && !star_seen_) {
        while (j < n && d[j] != '*' && d[j] != '\n' && d[j] != '\r') ++j;
      }
      if (j != i) {
        after_cr_ = false;
        i = j;
        continue;
      }
    }
    if (auto error = take(d[i++])) return error;
  }
  return std::nullopt;
}

std::optional<hex_image_error> hex_image_parser::take(char c) {
  if (slash_pending_) {
    // The character after a '/' decides whether it starts a comment; a
    // comment also ends the token in progress.
    slash_pending_ = false;
    if (c == '/' || c == '*') {
      // "12//x" stores 0x12 first. end_token sets state_ to between, so the comment state has to
      // be set after it.
      if (state_ == state::token)
        if (auto error = end_token()) return error;
      state_ = c == '/' ? state::line_comment : state::block_comment;
      star_seen_ = false;
      comment_line_ = line_;
      after_cr_ = false;
      return std::nullopt;
    }
    // The '/' joins a token as a bad digit, and c is then handled as usual: "1/2" is one refused
    // token. This comes before the line count, so a '/' that ends a text line is reported on its
    // own line.
    if (state_ == state::between) begin_token();
    if (auto error = token_char('/')) return error;
  }

  if (c == '\n') {
    // The CR of a CR LF pair has already counted the line.
    if (!after_cr_) ++line_;
    after_cr_ = false;
  } else if (c == '\r') {
    ++line_;
    after_cr_ = true;
  } else {
    after_cr_ = false;
  }

  switch (state_) {
    case state::line_comment:
      if (c == '\n' || c == '\r') state_ = state::between;
      return std::nullopt;
    case state::block_comment:
      if (star_seen_ && c == '/') state_ = state::between;
      star_seen_ = c == '*';
      return std::nullopt;
    case state::between:
      if (is_space(c)) return std::nullopt;
      if (c == '/') {
        slash_pending_ = true;
        return std::nullopt;
      }
      begin_token();
      return token_char(c);
    case state::token:
      if (is_space(c)) return end_token();
      if (c == '/') {
        slash_pending_ = true;
        return std::nullopt;
      }
      return token_char(c);
  }
  return std::nullopt;
}

void hex_image_parser::begin_token() {
  state_ = state::token;
  // Errors name this line, because the newline that ends a token advances line_ before end_token
  // runs.
  token_line_ = line_;
  token_length_ = 0;
  is_address_ = false;
  bad_digit_ = false;
  significant_ = 0;
  value_ = 0;
}

std::optional<hex_image_error> hex_image_parser::token_char(char c) {
  // Later characters are counted but not kept; an address can have more leading zeros than fit
  // here.
  if (token_length_ < sizeof token_start_) token_start_[token_length_] = c;
  ++token_length_;
  if (token_length_ == 1 && c == '@') {
    is_address_ = true;
    return std::nullopt;
  }
  const int v = hex_digit(c);
  if (v < 0) {
    bad_digit_ = true;
  } else {
    // Leading zeros are not significant: "@0001f" has two significant digits and value 0x1f.
    // Stopping at 16 keeps the shift from losing high bits.
    if (significant_ != 0 || v != 0) ++significant_;
    if (significant_ <= 16) value_ = (value_ << 4) | static_cast<uint64_t>(v);
  }
  // Past the part that a message quotes, the rest of the token can only
  // confirm an error: report one as soon as it shows.
  if (token_length_ > quote_limit) return token_error();
  return std::nullopt;
}

std::optional<hex_image_error> hex_image_parser::token_error() const {
  if (bad_digit_)
    return error_at(token_line_, std::string(is_address_ ? "not a hexadecimal line address: "
                                                         : "not a hexadecimal number: ") +
                                     quoted());
  if (is_address_) {
    if (significant_ > 4 || value_ >= hex_image_lines)
      return error_at(token_line_, "line address " + quoted() + " is above 1fff (line 8191)");
  } else if (token_length_ > 16) {
    // Here leading zeros do count, so seventeen zeros are refused although their value is 0.
    return error_at(token_line_, "number longer than 16 hexadecimal digits: " + quoted());
  }
  return std::nullopt;
}

std::optional<hex_image_error> hex_image_parser::end_token() {
  state_ = state::between;
  if (auto error = token_error()) return error;
  if (is_address_) {
    if (token_length_ == 1) return error_at(token_line_, "\"@\" without a line address");
    next_ = static_cast<std::size_t>(value_);
    return std::nullopt;
  }
  // next_ may rest at 8192 once the last line is filled; only a further number is an error. An
  // address can still move it back, and a line set twice keeps the later value.
  if (next_ >= hex_image_lines) return error_at(token_line_, "image runs past line 8191");
  image_.lines[next_] = value_;
  image_.written[next_] = true;
  ++next_;
  return std::nullopt;
}

// The start of the token in quotes, cut if it is long; a byte that is not
// printable ASCII shows as \xhh, and '"' and '\' are escaped, so that the
// message neither stops short nor sends control sequences to a terminal.
std::string hex_image_parser::quoted() const {
  static constexpr char hex[] = "0123456789abcdef";
  std::string s = "\"";
  const std::size_t shown = token_length_ < quote_limit ? token_length_ : quote_limit;
  for (std::size_t k = 0; k < shown; ++k) {
    // Plain char may be signed, and a negative value would index outside hex. Byte 0x1b comes out
    // as \x1b.
    const auto b = static_cast<unsigned char>(token_start_[k]);
    if (b == '"' || b == '\\') {
      s += '\\';
      s += static_cast<char>(b);
    } else if (b < 0x20 || b >= 0x7f) {
      s += "\\x";
      s += hex[b >> 4];
      s += hex[b & 0xf];
    } else {
      s += static_cast<char>(b);
    }
  }
  if (token_length_ > quote_limit) s += "...";
  s += '"';
  return s;
}

std::optional<hex_image_error> hex_image_parser::finish() {
  if (slash_pending_) {
    // A '/' at the very end starts no comment.
    slash_pending_ = false;
    // The '/' is settled first because it can open a token, which the test below then ends and
    // refuses.
    if (state_ == state::between) begin_token();
    if (auto error = token_char('/')) return error;
  }
  if (state_ == state::token) return end_token();
  if (state_ == state::block_comment) return error_at(comment_line_, "unterminated /* comment");
  return std::nullopt;
}

std::optional<hex_image_error> parse_hex_image(std::string_view text, hex_image& image) {
  hex_image_parser parser(image);
  if (auto error = parser.feed(text)) return error;
  // Text without a final newline leaves its last number in progress, and finish is what stores it.
  return parser.finish();
}

std::optional<hex_image_error> read_hex_image(const std::string& path, hex_image& image,
                                              const volatile std::sig_atomic_t* stop) {
  auto stopped = [&] { return stop != nullptr && *stop != 0; };
  const hex_image_error stopped_error{0, "stopped", true};

  // Without O_NONBLOCK, opening a FIFO waits for a writer; a FIFO is refused anyway.
  int fd;
  for (;;) {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno != EINTR) return error_at(0, std::strerror(errno));
    if (stopped()) return stopped_error;
  }
  const fd_closer closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return error_at(0, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return error_at(0, std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return error_at(0, "not a regular file");
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  hex_image_parser parser(image);
  constexpr std::size_t buffer_size = std::size_t{1} << 16;
  // malloc, not new: no room is an error here, not an exception.
  const malloc_ptr<char[]> buffer(static_cast<char*>(std::malloc(buffer_size)));
  if (!buffer) return error_at(0, std::strerror(ENOMEM));
  for (;;) {
    if (stopped()) return stopped_error;
    const ssize_t got = ::read(fd, buffer.get(), buffer_size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return error_at(0, std::strerror(errno));
    }
    if (got == 0) break;
    if (auto error = parser.feed(std::string_view(buffer.get(), static_cast<std::size_t>(got)))) return error;
  }
  return parser.finish();
}

std::string hex_image_message(const std::string& path, const hex_image_error& error,
                              const std::string& program) {
  std::string s = program + ": " + path;
  if (error.line != 0) s += ":" + std::to_string(error.line);
  s += ": " + error.reason;
  return s;
}

}  // namespace coresim
