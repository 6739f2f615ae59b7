// coresim: runs the out-of-order core under the test bench on the
// "program.mem" of the current directory.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/pipeline.h"
#include "testbench/testbench.h"

int main(int argc, char**) {
  // Standard input, output or error closed by the caller: /dev/null takes
  // the descriptor first, so that no output file opens on it.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd != fd) {
      // Descriptors are taken lowest first, so this can only fail outright.
      if (null_fd >= 0) ::close(null_fd);
      return 1;
    }
  }
  if (argc > 1) {
    std::fputs("usage: coresim (no arguments: it reads program.mem and writes pipeline.out and writeback.out "
               "in the current directory)\n",
               stderr);
    return 2;
  }
  using core = coresim::ooo::pipeline<coresim::ooo::CORESIM_CONFIG>;
  return coresim::testbench<core>{}.run();
}
