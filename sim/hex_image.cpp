#include "sim/hex_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace coresim {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The token as quoted in a message, cut if it is long.
std::string quoted(std::string_view token) {
  constexpr std::size_t limit = 40;
  std::string s = "\"";
  s += token.substr(0, limit);
  if (token.size() > limit) s += "...";
  s += '"';
  return s;
}

hex_image_error error_at(unsigned line, std::string reason) { return {line, std::move(reason)}; }

}  // namespace

std::optional<hex_image_error> parse_hex_image(std::string_view text, hex_image& image) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  unsigned line = 1;
  std::size_t next = 0;  // line of the image that the next number fills

  auto comment_starts = [&](std::size_t k) {
    return text[k] == '/' && k + 1 < n && (text[k + 1] == '/' || text[k + 1] == '*');
  };

  while (i < n) {
    const char c = text[i];
    if (is_space(c)) {
      if (c == '\n') ++line;
      ++i;
      continue;
    }
    if (comment_starts(i)) {
      if (text[i + 1] == '/') {
        while (i < n && text[i] != '\n') ++i;
      } else {
        const unsigned start_line = line;
        i += 2;
        for (;;) {
          if (i + 1 >= n) return error_at(start_line, "unterminated /* comment");
          if (text[i] == '*' && text[i + 1] == '/') break;
          if (text[i] == '\n') ++line;
          ++i;
        }
        i += 2;
      }
      continue;
    }

    // A token runs to white space or to the start of a comment.
    const std::size_t start = i;
    while (i < n && !is_space(text[i]) && !comment_starts(i)) ++i;
    const std::string_view token = text.substr(start, i - start);

    const bool is_address = token[0] == '@';
    const std::string_view digits = is_address ? token.substr(1) : token;
    if (digits.empty()) return error_at(line, "\"@\" without a line address");
    uint64_t value = 0;
    std::size_t significant = 0;
    for (const char d : digits) {
      const int v = hex_digit(d);
      if (v < 0)
        return error_at(line, std::string(is_address ? "not a hexadecimal line address: "
                                                     : "not a hexadecimal number: ") +
                                  quoted(token));
      if (significant != 0 || v != 0) ++significant;
      if (significant <= 16) value = (value << 4) | static_cast<uint64_t>(v);
    }

    if (is_address) {
      if (significant > 4 || value >= hex_image_lines)
        return error_at(line, "line address " + quoted(token) + " is above 1fff (line 8191)");
      next = static_cast<std::size_t>(value);
      continue;
    }
    if (digits.size() > 16)
      return error_at(line, "number longer than 16 hexadecimal digits: " + quoted(token));
    if (next >= hex_image_lines) return error_at(line, "image runs past line 8191");
    image.lines[next] = value;
    image.written[next] = true;
    ++next;
  }
  return std::nullopt;
}

std::optional<hex_image_error> read_hex_image(const std::string& path, hex_image& image) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return error_at(0, std::strerror(errno));
  std::string text;
  char buffer[1 << 14];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, f);
    text.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  const int read_errno = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (read_errno != 0) return error_at(0, std::strerror(read_errno));
  return parse_hex_image(text, image);
}

std::string hex_image_message(const std::string& path, const hex_image_error& error) {
  std::string s = "coresim: " + path;
  if (error.line != 0) s += ":" + std::to_string(error.line);
  s += ": " + error.reason;
  return s;
}

}  // namespace coresim
