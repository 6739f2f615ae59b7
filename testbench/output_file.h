// An output file of the test bench, with the one buffer between its writers
// and the file: the writers format straight into the buffer, which goes to
// the file in large writes when it fills and when the file is closed.
//
// The test bench opens its files (created if missing) before the run starts,
// so that a file that cannot be created stops the run before anything is
// written, and empties each only when the run starts writing it.
//
// A stop signal (the flag handed to open()) may break off a write that waits
// for a reader (a FIFO or a pipe that is not read): the text not yet written
// is held, and nothing more is written until the file is completed
// (begin_completion(), then close()). Completing goes on writing as long as
// the reader takes something: a write that takes nothing for stall_limit is
// given up, the file left as it is. Whoever completes keeps a timer ticking
// meanwhile, so that a blocked write returns.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sim/malloc_ptr.h"

namespace coresim {

class output_file {
 public:
  static constexpr std::size_t buffer_size = std::size_t{1} << 17;
  // Room past buffer_size for what the writers of one cycle add after a
  // write broken off by a stop signal (a trace line is a few hundred bytes).
  static constexpr std::size_t slack = 4096;
  // How long a completing write may take nothing before the file is given up.
  static constexpr long stall_limit_ms = 100;

  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file() {
    if (held()) abandon();
    close();
  }

  // Opens `path` for writing without emptying it (created if missing: also
  // the missing file a symbolic link names). Returns 0 or the errno. The
  // buffer is allocated before anything is created, so a failed allocation
  // (ENOMEM) leaves no file behind. An open that waits (a FIFO
  // without a reader) and is interrupted by a signal is tried again, unless
  // `stop` is given and *stop is then non-zero: then it returns EINTR.
  // `stop` also breaks off blocked writes (see above).
  int open(const std::string& path, const volatile std::sig_atomic_t* stop = nullptr);
  // Opens `path` for writing, emptied (created if missing). Returns 0 or the errno.
  int create(const std::string& path);
  // Takes an exclusive lock on the open file, if it is a regular file, for
  // as long as it stays open (another process's lock makes it EWOULDBLOCK).
  // Returns 0 or the errno.
  int lock();
  // The open descriptor, or -1.
  int descriptor() const { return fd_; }
  // Empties the file; from now on it is written from the start.
  void start();
  // Closes the file, its buffer not written, and removes it if open() created it.
  void discard();
  // Closes the file, its buffer not written; the file stays as it is.
  void abandon();
  // After a stop signal: writes go on, each given up once it has taken
  // nothing for stall_limit_ms.
  void begin_completion() { completing_ = true; }
  // Writes out the buffer and closes the file, if one is open. Returns
  // error(). A file whose write a stop signal broke off stays open, its text
  // held, until it is completed.
  int close();
  bool is_open() const { return fd_ >= 0; }
  // The errno of the first write or close of this file that failed, or 0
  // (EINTR: given up while completing). From that failure on, nothing more
  // is written to the file.
  int error() const { return error_; }

  // Room for `n` more characters (at most buffer_size): where they go. The
  // text written there counts once commit() is given its end.
  char* reserve(std::size_t n) {
    // The room left is short of n: the end of the text plus n lies past the
    // end of the buffer proper (one add and a compare with the end kept in
    // memory, where the room itself would take a subtraction more).
    if (reinterpret_cast<std::uintptr_t>(end_) + n > reinterpret_cast<std::uintptr_t>(limit_)) flush();
    return end_;
  }
  void commit(char* end) { end_ = end; }
  // Any text, however long.
  void write(const char* text, std::size_t n);
  void write(const char* text) { write(text, std::strlen(text)); }
  // Writes out what the buffer holds (drops it after a failure).
  void flush();

 private:
  int open_fd(const std::string& path, int flags);
  // The open created the file at `path`: remember where it is (the target of a link).
  void note_created(const std::string& path);
  bool stopped() const { return stop_ != nullptr && *stop_ != 0; }
  // A write broken off by a stop signal, not yet being completed.
  bool held() const { return interrupted_ && !completing_; }

  int fd_ = -1;
  std::string created_;  // the file open() created (empty: none), to remove on discard()
  // From the C allocator (see malloc_ptr).
  malloc_ptr<char[]> buffer_;
  // The end of the text the buffer holds, and the end of the buffer proper
  // (buffer_size from its start; the slack lies past it).
  char* end_ = nullptr;
  char* limit_ = nullptr;
  std::size_t length() const { return static_cast<std::size_t>(end_ - buffer_.get()); }
  void set_length(std::size_t n) { end_ = buffer_.get() + n; }
  int error_ = 0;
  const volatile std::sig_atomic_t* stop_ = nullptr;
  bool interrupted_ = false;
  bool completing_ = false;
};

}  // namespace coresim
