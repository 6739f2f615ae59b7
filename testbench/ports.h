// What the test bench asks of a processor: the processor concept. The ports
// between them are in bus/: the memory bus (bus/memory_bus.h), the status
// codes (bus/error_status.h) and the trace ports (bus/trace_ports.h).
#pragma once
#include <array>
#include <concepts>
#include <cstdint>

#include "bus/error_status.h"
#include "bus/memory_bus.h"
#include "bus/trace_ports.h"

namespace coresim {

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
