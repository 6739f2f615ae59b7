// coresim (in-order build): runs the five-stage in-order core under the test
// bench on the "program.mem" of the current directory.
#include "base/pipeline.h"
#include "testbench/command_line.h"
#include "testbench/testbench.h"

int main(int argc, char**) {
  if (const int refused = coresim::prepare_run(argc)) return refused;
  // Static storage: the core and its 64 KB memory are neither on the stack
  // nor allocated.
  static coresim::testbench<coresim::base::pipeline, coresim::base_harness> bench;
  return bench.run();
}
