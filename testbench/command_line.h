// What the coresim programs do before the test bench starts: they take no
// arguments, and standard descriptors the caller closed are filled first.
#pragma once

namespace coresim {

// Opens /dev/null on each of descriptors 0-2 that is closed, so that no
// output file opens on one of them, then refuses any argument with a one-line
// usage message on standard error. Returns 0 when the run may start, or else
// the exit status to end with (2 for an argument, 1 when a descriptor cannot
// be filled).
int prepare_run(int argc);

}  // namespace coresim
