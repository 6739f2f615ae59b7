/*
 * Secures descriptors 0 to 2 before looking at argc, so the usage message has an open descriptor
 * to go to.
 */
#include "testbench/command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace coresim {

int prepare_run(int argc) {
  // Ascending order matters: once 0 and 1 are open, a closed 2 is the lowest free.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free descriptor is taken, which is this one.
    const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd != fd) {
      if (null_fd >= 0) ::close(null_fd);
      return 1;
    }
  }
  if (argc > 1) {
    std::fputs(
        "usage: coresim (no arguments: it reads program.mem and writes pipeline.out and writeback.out "
        "in the current directory)\n",
        stderr);
    return 2;
  }
  return 0;
}

}  // namespace coresim
