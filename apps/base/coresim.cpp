// coresim (in-order build): runs the five-stage in-order core under the test
// bench on the "program.mem" of the current directory.
#include "base/pipeline.h"
#include "testbench/command_line.h"
#include "testbench/testbench.h"

int main(int argc, char**) {
  if (const int refused = coresim::prepare_run(argc)) return refused;
  return coresim::testbench<coresim::base::pipeline, coresim::base_harness>{}.run();
}
