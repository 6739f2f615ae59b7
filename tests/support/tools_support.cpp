/*
 * Runs shell commands and scripts for tests and builds or extracts the texts they compare. Both
 * script wrappers quote their paths and go through one command runner, which takes standard output
 * from a pipe and standard error from a file in a scratch directory. A command that fails is
 * reported in the returned result, while files or directories that cannot be opened or created
 * throw. The formatters and the dump extractor work on strings alone.
 */
#include "tests/support/tools_support.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace coresim::test {

namespace fs = std::filesystem;

namespace {

fs::path make_unique_dir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
  // mkdtemp replaces the X's in place, so it needs a writable copy with its own terminating zero.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr)
    throw std::runtime_error("cannot create a directory from " + pattern);
  return fs::path(buffer.data());
}

}  // namespace

// A single quote cannot be escaped inside single quotes, so each one closes the word, adds \' and
// reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  return quoted;
}

command_result run_command(const std::string& command) {
  command_result result;
  const temp_dir scratch("coresim-cmd");
  const fs::path err_file = scratch / "stderr";
  // The braces make the redirection cover every command in a list, and the newline ends the last
  // one even if it closes with a comment.
  const std::string full = "{ " + command + "\n} 2>" + shell_quote(err_file.string());
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), got);
  const int status = pclose(pipe);
  // Death by a signal leaves exit_code at its initial -1.
  if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  // Must happen before the return, since scratch deletes the file when it goes out of scope.
  if (fs::exists(err_file)) result.err = read_file(err_file);
  return result;
}

temp_dir::temp_dir(const std::string& prefix) : path_(make_unique_dir(prefix)) {}

temp_dir::~temp_dir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  out << text;
}

command_result assemble(const fs::path& root, const fs::path& source, const fs::path& mem) {
  return run_command(shell_quote((root / "tools" / "assemble").string()) + " " +
                     shell_quote(source.string()) + " " + shell_quote(mem.string()));
}

command_result reference_run(const fs::path& root, const fs::path& mem, bool regs, int timeout_seconds) {
  // The image reader of this build, wherever the build directory is.
  std::string command = "CORESIM_IMAGE=" + shell_quote(std::string(CORESIM_BINARY_DIR) + "/coresim_image") +
                        " " + shell_quote((root / "tools" / "reference-run").string());
  if (regs) command += " --regs";
  command += " --timeout " + std::to_string(timeout_seconds);
  command += " " + shell_quote(mem.string());
  return run_command(command);
}

memory_image read_image(const fs::path& mem) {
  memory_image memory{};
  hex_image image;
  if (const auto error = read_hex_image(mem.string(), image)) {
    ADD_FAILURE() << hex_image_message(mem.string(), *error);
    return memory;
  }
  // Reached only after a successful read, so a refused image leaves memory all zero.
  image.apply(memory);
  return memory;
}

std::string format_memory_dump(const memory_image& image) {
  std::string dump = "@@@\n";
  bool run = false;
  char buffer[80];
  for (std::size_t k = 0; k < image.size(); ++k) {
    if (image[k] != 0) {
      std::snprintf(buffer, sizeof buffer, "@@@ mem[%5zu] = %016" PRIx64 " : %" PRIu64 "\n", 8 * k, image[k],
                    image[k]);
      dump += buffer;
      run = true;
    } else if (run) {
      dump += "@@@\n";
      run = false;
    }
  }
  dump += "@@@\n";
  return dump;
}

std::string format_registers(const std::array<uint64_t, 32>& regs) {
  std::string text;
  char buffer[40];
  for (std::size_t i = 0; i < regs.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "r%zu=%016" PRIx64 "\n", i, regs[i]);
    text += buffer;
  }
  return text;
}

std::string memory_dump_of(const std::string& report) {
  const std::string heading = "decimal on right: \n";
  const auto from = report.find(heading);
  if (from == std::string::npos) return {};
  const auto begin = from + heading.size();
  // Two spaces must follow the "@@", so neither "@@@ mem[" nor a bare "@@@" line ends the dump
  // early.
  const auto end = report.find("@@  ", begin);
  return report.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace coresim::test
