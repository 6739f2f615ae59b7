// coresim: runs the out-of-order core under the test bench on the
// "program.mem" of the current directory.
#include "core/pipeline.h"
#include "testbench/command_line.h"
#include "testbench/testbench.h"

int main(int argc, char**) {
  if (const int refused = coresim::prepare_run(argc)) return refused;
  using core = coresim::ooo::pipeline<coresim::ooo::CORESIM_CONFIG>;
  // Static storage: the core and its 64 KB memory are neither on the stack
  // nor allocated.
  static coresim::testbench<core> bench;
  return bench.run();
}
