// An output file of the test bench: opened (created if missing) before the
// run starts, so that a file that cannot be created stops the run before
// anything is written, and emptied only when the run starts writing it.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace coresim {

class output_file {
 public:
  static constexpr std::size_t default_buffer_size = std::size_t{1} << 17;

  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file() { close(); }

  // Opens `path` for writing without emptying it, with a stream buffer of
  // `buffer_size` bytes (0: the stream's own default). Returns 0 or the errno.
  // An open that waits (a FIFO without a reader) and is interrupted by a
  // signal is tried again, unless `stop` is given and *stop is then non-zero:
  // then it returns EINTR.
  int open(const std::string& path, std::size_t buffer_size = default_buffer_size,
           const volatile std::sig_atomic_t* stop = nullptr);
  // Empties the file; from now on the stream writes it from the start.
  void start();
  // Closes the stream and removes the file if open() created it.
  void discard();
  // Closes the stream if this object still holds it.
  void close();
  // Gives up the stream (someone else closes it); the buffer stays with this object,
  // which must outlive the stream.
  std::FILE* release();

  std::FILE* stream() const { return stream_; }

 private:
  std::FILE* stream_ = nullptr;
  bool created_ = false;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace coresim
