// What the test bench reads from a processor, and what it asks of one: the
// trace ports and the processor concept. The memory bus between them is
// bus/memory_bus.h, the status codes bus/error_status.h.
#pragma once
#include <array>
#include <concepts>
#include <cstdint>

#include "bus/error_status.h"
#include "bus/memory_bus.h"

namespace coresim {

// One trace column: instruction word, next PC, valid bit.
struct trace_column {
  uint32_t IR = 0;
  uint64_t NPC = 0;
  bool valid = false;

  bool operator==(const trace_column&) const = default;
};

// What the harness reads from the processor each cycle.
struct pipeline_trace_ports {
  uint8_t pipeline_error_status = STATUS_RUNNING;
  uint8_t pipeline_retire_count = 0;
  uint8_t pipeline_commit_wr_idx = 0;
  uint64_t pipeline_commit_wr_data = 0;
  bool pipeline_commit_wr_valid = false;
  uint64_t pipeline_commit_next_pc = 0;
  uint32_t trace_fetch_IR_1 = 0;
  uint32_t trace_fetch_IR_2 = 0;
  uint64_t trace_fetch_NPC = 0;
  bool trace_fetch_valid = false;
  std::array<trace_column, 4> trace_columns{};  // trace columns 3 to 6

  bool operator==(const pipeline_trace_ports&) const = default;
};

// A processor model the test bench can clock. The bench calls, per cycle:
//   rising_edge()                    every register takes its next value from
//                                    the nets of the last settle()
//   settle(reset, reply)             all combinational logic, in dependency order
//   bus_request(), trace_ports()     settled outputs
template <class P>
concept processor_model = requires(P p, const P cp, bool reset, const mem_reply& r) {
  {p.settle(reset, r)};
  {p.rising_edge()};
  { cp.bus_request() } -> std::convertible_to<mem_request>;
  { cp.trace_ports() } -> std::convertible_to<pipeline_trace_ports>;
};

// A processor whose bus request depends on its registers alone may also offer
// settle_request(reset, reply): the part of settle() that forms the request,
// which is all the memory model reads at the falling edge. The bench then
// uses it for the settle between the rising and the falling edge.
template <class P>
concept request_settling = requires(P p, bool reset, const mem_reply& r) {
  {p.settle_request(reset, r)};
};

}  // namespace coresim
