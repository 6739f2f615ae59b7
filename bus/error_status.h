// The codes of pipeline_error_status, 4 bits, which a processor drives and
// the harness ends the run on: 0 while running, otherwise why it stopped.
#pragma once
#include <cstdint>

namespace coresim {

inline constexpr uint8_t STATUS_RUNNING = 0;
inline constexpr uint8_t STATUS_MEMORY_ERROR = 1;  // a memory request was rejected
inline constexpr uint8_t STATUS_HALTED = 2;        // a HALT instruction retired
inline constexpr uint8_t STATUS_ILLEGAL = 3;       // an illegal instruction reached write-back

}  // namespace coresim
