#include "testbench/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace coresim {

namespace {

long milliseconds_since(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

int output_file::open_fd(const std::string& path, int flags) {
  close();
  abandon();
  error_ = 0;
  interrupted_ = false;
  completing_ = false;
  if (!buffer_) buffer_.reset(static_cast<char*>(std::malloc(buffer_size + slack)));
  if (!buffer_) return ENOMEM;
  limit_ = buffer_.get() + buffer_size;
  for (;;) {
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EINTR) return errno;
    if (stopped()) return EINTR;
  }
  set_length(0);
  return 0;
}

void output_file::note_created(const std::string& path) {
  char resolved[PATH_MAX];
  created_ = ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

int output_file::open(const std::string& path, const volatile std::sig_atomic_t* stop) {
  stop_ = stop;
  int error = open_fd(path, O_WRONLY | O_CREAT | O_EXCL);
  if (error == 0) {
    note_created(path);
    return 0;
  }
  if (error != EEXIST) return error;
  error = open_fd(path, O_WRONLY);
  if (error != ENOENT) return error;
  // A symbolic link to a file that does not exist yet: create that file.
  error = open_fd(path, O_WRONLY | O_CREAT);
  if (error == 0) note_created(path);
  return error;
}

int output_file::create(const std::string& path) {
  stop_ = nullptr;
  return open_fd(path, O_WRONLY | O_CREAT | O_TRUNC);
}

int output_file::lock() {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return ::flock(fd_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

void output_file::start() {
  set_length(0);
  if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
    // Not a regular file (a pipe, a terminal): there is nothing to empty.
  }
}

void output_file::write(const char* text, std::size_t n) {
  while (n != 0) {
    if (length() >= buffer_size) {
      flush();
      if (length() >= buffer_size) {
        // Held after a stop signal: the slack takes the rest of the cycle.
        const std::size_t room = buffer_size + slack - length();
        const std::size_t piece = n < room ? n : room;
        std::memcpy(end_, text, piece);
        end_ += piece;
        return;
      }
    }
    const std::size_t room = buffer_size - length();
    const std::size_t piece = n < room ? n : room;
    std::memcpy(end_, text, piece);
    end_ += piece;
    text += piece;
    n -= piece;
  }
}

void output_file::flush() {
  if (fd_ < 0 || error_ != 0) {
    set_length(0);
    return;
  }
  if (held()) return;
  char* const start = buffer_.get();
  const char* p = start;
  std::size_t left = length();
  timespec stalled_since{};
  bool stalled = false;
  while (left != 0) {
    if (!completing_ && stopped()) {
      // A stop signal arrived, maybe during a write that went part of the
      // way: what is left waits for the completion, which alone may wait.
      interrupted_ = true;
      break;
    }
    const ssize_t written = ::write(fd_, p, left);
    if (written >= 0) {
      p += written;
      left -= static_cast<std::size_t>(written);
      stalled = false;
      continue;
    }
    if (errno != EINTR) {
      error_ = errno;
      set_length(0);
      return;
    }
    if (!stopped() || !completing_) continue;  // another signal; or held, above
    if (!stalled) {
      ::clock_gettime(CLOCK_MONOTONIC, &stalled_since);
      stalled = true;
    } else if (milliseconds_since(stalled_since) >= stall_limit_ms) {
      error_ = EINTR;  // the reader takes nothing: the file stays as it is
      set_length(0);
      return;
    }
  }
  if (left != 0 && p != start) std::memmove(start, p, left);
  set_length(left);
}

void output_file::discard() {
  set_length(0);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!created_.empty()) ::unlink(created_.c_str());
  created_.clear();
}

void output_file::abandon() {
  set_length(0);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  created_.clear();
  interrupted_ = false;
}

int output_file::close() {
  if (fd_ < 0) return error_;
  flush();
  if (held()) return error_;
  // A file system may report a failed write only here (NFS, a quota).
  if (::close(fd_) != 0 && errno != EINTR && error_ == 0) error_ = errno;
  fd_ = -1;
  created_.clear();
  return error_;
}

}  // namespace coresim
