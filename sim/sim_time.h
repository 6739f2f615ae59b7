// Simulation time: whole time units, and its "%t" form.
#pragma once
#include <cstdint>

namespace coresim {

using sim_time = uint64_t;

// "%t": the time as a whole number of units, right-aligned in 20 characters.
// Writes 20 characters and a terminating NUL into out; returns out.
char* format_time(sim_time t, char (&out)[21]);

}  // namespace coresim
