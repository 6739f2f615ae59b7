// coresim_image: reads a "program.mem" image exactly as coresim loads it and
// prints the 64 KB memory it gives: 8192 lines of 16 lower-case hexadecimal
// digits, line 0 first, lines the image does not set as 0. A refused image
// gets coresim's message (under this program's name) and exit status 1.
//   coresim_image PROGRAM.mem
#include <cstdio>
#include <new>

#include "sim/hex_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: coresim_image PROGRAM.mem\n", stderr);
    return 2;
  }
  static coresim::hex_image image;  // 64 KB: not on the stack
  static char text[coresim::hex_image_lines * 17];
  try {
    if (const auto error = coresim::read_hex_image(argv[1], image)) {
      std::fprintf(stderr, "%s\n", coresim::hex_image_message(argv[1], *error, "coresim_image").c_str());
      return 1;
    }
  } catch (const std::bad_alloc&) {
    std::fputs("coresim_image: out of memory\n", stderr);
    return 1;
  }
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t k = 0; k < coresim::hex_image_lines; ++k) {
    const uint64_t v = image.written[k] ? image.lines[k] : 0;
    for (int d = 0; d < 16; ++d) text[17 * k + static_cast<std::size_t>(d)] = hex[(v >> (60 - 4 * d)) & 0xf];
    text[17 * k + 16] = '\n';
  }
  if (std::fwrite(text, 1, sizeof text, stdout) != sizeof text || std::fflush(stdout) != 0) {
    std::perror("coresim_image: standard output");
    return 1;
  }
  return 0;
}
