/*
 * Collects text in one fixed buffer and passes it to a file descriptor in large writes. A
 * successful open readies the buffer; writers then append through write() or through reserve() and
 * commit(), and close() sends the rest. The first failed write stays in error_ and makes flush()
 * drop later text, so callers need not test each write.
 */
#include "testbench/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace coresim {

int output_file::open_fd(const std::string& path, int flags, const volatile std::sig_atomic_t* stop) {
  close();
  path_ = path;
  created_ = false;
  error_ = 0;
  for (;;) {
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EINTR) return errno;
    if (stop != nullptr && *stop != 0) return EINTR;
  }
  if (!buffer_) buffer_ = std::make_unique<char[]>(buffer_size);
  length_ = 0;
  return 0;
}

int output_file::open(const std::string& path, const volatile std::sig_atomic_t* stop) {
  const int error = open_fd(path, O_WRONLY | O_CREAT | O_EXCL, stop);
  if (error == 0) {
    created_ = true;
    return 0;
  }
  // The exclusive first try tells whether this call made the file, which discard() must know
  // before it unlinks; an existing file is opened with created_ false.
  return error == EEXIST ? open_fd(path, O_WRONLY, stop) : error;
}

int output_file::create(const std::string& path) { return open_fd(path, O_WRONLY | O_CREAT | O_TRUNC); }

void output_file::start() {
  length_ = 0;
  if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
    // Not a regular file (a pipe, a terminal): there is nothing to empty.
  }
}

void output_file::write(const char* text, std::size_t n) {
  while (n != 0) {
    const std::size_t room = buffer_size - length_;
    const std::size_t piece = n < room ? n : room;
    std::memcpy(buffer_.get() + length_, text, piece);
    length_ += piece;
    text += piece;
    n -= piece;
    if (length_ == buffer_size) flush();
  }
}

void output_file::flush() {
  const char* p = buffer_.get();
  std::size_t left = length_;
  // Reset before the loop, so that after a failure the text is dropped and the buffer has room
  // again.
  length_ = 0;
  while (fd_ >= 0 && error_ == 0 && left != 0) {
    const ssize_t written = ::write(fd_, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return;
    }
    p += written;
    left -= static_cast<std::size_t>(written);
  }
}

void output_file::discard() {
  length_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (created_) ::unlink(path_.c_str());
  created_ = false;
}

void output_file::abandon() {
  length_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int output_file::close() {
  // Closing again just returns the kept error, so it can still be read after print_close(), which
  // ignores the result.
  if (fd_ < 0) return error_;
  flush();
  // A file system may report a failed write only here (NFS, a quota).
  if (::close(fd_) != 0 && errno != EINTR && error_ == 0) error_ = errno;
  fd_ = -1;
  return error_;
}

}  // namespace coresim
