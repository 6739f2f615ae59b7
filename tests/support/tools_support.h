// Test helpers around the scripts in tools/: running shell commands, scratch
// directories, assembling a program, running an image under the reference
// emulator, reading an image with the simulator's own loader, and the texts
// of the final report's memory dump and of the reference's registers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "sim/hex_image.h"

namespace coresim::test {

// Exit status of the shell (0..255; -1 when the command could not be run or
// was ended by a signal) and everything it wrote on its two outputs.
struct command_result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `command` through /bin/sh and captures standard output and standard error.
command_result run_command(const std::string& command);

// `text` in single quotes, safe as one shell word.
std::string shell_quote(const std::string& text);

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class temp_dir {
 public:
  explicit temp_dir(const std::string& prefix = "coresim");
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  operator const std::filesystem::path&() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& text);

// tools/assemble SOURCE MEM, with the scripts of the source tree at `root`.
command_result assemble(const std::filesystem::path& root, const std::filesystem::path& source,
                        const std::filesystem::path& mem);

// tools/reference-run [--regs] [--timeout SECONDS] MEM, reading the image
// with this build's coresim_image.
command_result reference_run(const std::filesystem::path& root, const std::filesystem::path& mem,
                             bool regs = false, int timeout_seconds = 10);

// The 64 KB memory as 8192 lines of 64 bits; line n holds bytes 8n..8n+7.
using memory_image = std::array<uint64_t, hex_image_lines>;

// The memory that the "program.mem" at `mem` fills, read with the
// simulator's own loader; every line the image does not set is 0. A refused
// image is a test failure (with the loader's message) and gives all zeros.
memory_image read_image(const std::filesystem::path& mem);

// The final report's memory dump of `image`: "@@@", one line
// "@@@ mem[%5d] = %016x : %u" per non-zero line, "@@@" after each run of
// non-zero lines, and the closing "@@@"; every line ends in a newline.
std::string format_memory_dump(const memory_image& image);

// "r0=...\n" to "r31=...\n", 16 lower-case hex digits each.
std::string format_registers(const std::array<uint64_t, 32>& regs);

// The memory dump of a final report: from the line after its heading to the
// line before the halt message ("" when the report has no dump).
std::string memory_dump_of(const std::string& report);

}  // namespace coresim::test

#ifdef CORESIM_SOURCE_DIR
namespace coresim::test {
// The source tree of this build (its tools/ and programs/).
inline std::filesystem::path source_root() { return CORESIM_SOURCE_DIR; }
}  // namespace coresim::test
#endif
