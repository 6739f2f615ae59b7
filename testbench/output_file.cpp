#include "testbench/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace coresim {

int output_file::open(const std::string& path, std::size_t buffer_size, const volatile std::sig_atomic_t* stop) {
  close();
  path_ = path;
  int fd;
  for (;;) {
    created_ = true;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
      created_ = false;
      fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (fd >= 0) break;
    if (errno != EINTR) return errno;
    if (stop != nullptr && *stop != 0) return EINTR;
  }
  stream_ = ::fdopen(fd, "w");
  if (stream_ == nullptr) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  if (buffer_size != 0) {
    buffer_ = std::make_unique<char[]>(buffer_size);
    std::setvbuf(stream_, buffer_.get(), _IOFBF, buffer_size);
  }
  return 0;
}

void output_file::start() {
  if (stream_ != nullptr && ::ftruncate(::fileno(stream_), 0) != 0) {
    // Not a regular file (a pipe, a terminal): there is nothing to empty.
  }
}

void output_file::discard() {
  close();
  if (created_) ::unlink(path_.c_str());
  created_ = false;
}

void output_file::close() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
}

std::FILE* output_file::release() {
  std::FILE* s = stream_;
  stream_ = nullptr;
  return s;
}

}  // namespace coresim
