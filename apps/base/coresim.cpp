// coresim (in-order build): runs the five-stage in-order core under the test
// bench on the "program.mem" of the current directory.
#include "base/pipeline.h"
#include "testbench/testbench.h"

int main() { return coresim::testbench<coresim::base::pipeline, coresim::base_harness>{}.run(); }
