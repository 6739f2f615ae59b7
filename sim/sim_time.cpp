/*
 * Formats through snprintf; twenty digits hold even the largest 64-bit time.
 */
#include "sim/sim_time.h"

#include <cstdio>

namespace coresim {

char* format_time(sim_time t, char (&out)[21]) {
  std::snprintf(out, sizeof out, "%20llu", static_cast<unsigned long long>(t));
  return out;
}

}  // namespace coresim
