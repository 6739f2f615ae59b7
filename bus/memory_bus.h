// The memory bus between a processor and the memory model: its command codes
// and its two halves. Both cores drive the request half and the harness's
// memory model answers on the response half.
#pragma once
#include <cstdint>

namespace coresim {

// mem_command
inline constexpr uint8_t BUS_IDLE = 0;
inline constexpr uint8_t BUS_LOAD = 1;
inline constexpr uint8_t BUS_STORE = 2;

// Request half of the memory bus, driven by the processor.
struct mem_request {
  uint8_t mem_command = BUS_IDLE;
  uint64_t mem_addr = 0;
  uint64_t mem_store_data = 0;

  bool operator==(const mem_request&) const = default;
};

// Response half, driven by the memory model.
struct mem_reply {
  uint8_t mem_response = 0;  // accepting tag, 0 = rejected / no request
  uint64_t mem_load_data = 0;
  uint8_t mem_load_tag = 0;  // tag whose line returns this cycle, 0 = none

  bool operator==(const mem_reply&) const = default;
};

}  // namespace coresim
