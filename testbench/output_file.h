// An output file of the test bench, with the one buffer between its writers
// and the file: the writers format straight into the buffer, which goes to
// the file in large writes when it fills and when the file is closed.
//
// The test bench opens its files (created if missing) before the run starts,
// so that a file that cannot be created stops the run before anything is
// written, and empties each only when the run starts writing it.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace coresim {

class output_file {
 public:
  static constexpr std::size_t buffer_size = std::size_t{1} << 17;

  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file() { close(); }

  // Opens `path` for writing without emptying it. Returns 0 or the errno.
  // An open that waits (a FIFO without a reader) and is interrupted by a
  // signal is tried again, unless `stop` is given and *stop is then non-zero:
  // then it returns EINTR.
  int open(const std::string& path, const volatile std::sig_atomic_t* stop = nullptr);
  // Opens `path` for writing, emptied (created if missing). Returns 0 or the errno.
  int create(const std::string& path);
  // Empties the file; from now on it is written from the start.
  void start();
  // Closes the file, its buffer not written, and removes it if open() created it.
  void discard();
  // Closes the file, its buffer not written; the file stays as it is.
  void abandon();
  // Writes out the buffer and closes the file, if one is open. Returns error().
  int close();
  bool is_open() const { return fd_ >= 0; }
  // The errno of the first write or close of this file that failed, or 0.
  // From that failure on, nothing more is written to the file.
  int error() const { return error_; }

  // Room for `n` more characters (at most buffer_size): where they go. The
  // text written there counts once commit() is given its end.
  char* reserve(std::size_t n) {
    if (n > buffer_size - length_) flush();
    return buffer_.get() + length_;
  }
  void commit(const char* end) { length_ = static_cast<std::size_t>(end - buffer_.get()); }
  // Any text, however long.
  void write(const char* text, std::size_t n);
  void write(const char* text) { write(text, std::strlen(text)); }
  // Writes out what the buffer holds (drops it after a failure).
  void flush();

 private:
  int open_fd(const std::string& path, int flags, const volatile std::sig_atomic_t* stop = nullptr);

  int fd_ = -1;
  bool created_ = false;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
  std::size_t length_ = 0;
  int error_ = 0;
};

}  // namespace coresim
