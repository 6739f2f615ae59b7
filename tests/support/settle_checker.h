// A processor wrapper for tests: every settle() is done twice and the two
// sets of nets must agree. A net that settle() reads before it computes it
// shows up as a difference, since the second pass sees the first pass's value.
// The bench's partial settle after a rising edge is checked against a full
// settle of the same moment: both must put the same request on the bus.
// A test may also look at the processor before every rising edge.
#pragma once
#include <cstdint>
#include <functional>

#include "testbench/ports.h"

namespace coresim::test {

template <class P>
class settle_checker {
 public:
  void settle(bool reset, const mem_reply& reply) {
    p_.settle(reset, reply);
    const auto first = p_.settled();
    p_.settle(reset, reply);
    if (!(first == p_.settled())) ++mismatches_;
  }
  void settle_request(bool reset, const mem_reply& reply) {
    p_.settle_request(reset, reply);
    const mem_request partial = p_.bus_request();
    p_.settle(reset, reply);
    if (!(partial == p_.bus_request())) ++mismatches_;
  }
  void rising_edge() {
    if (before_rising_edge) before_rising_edge(p_);
    p_.rising_edge();
  }
  mem_request bus_request() const { return p_.bus_request(); }
  pipeline_trace_ports trace_ports() const { return p_.trace_ports(); }

  const P& core() const { return p_; }
  P& core() { return p_; }
  uint64_t mismatches() const { return mismatches_; }

  // When set, sees the processor as settled just before each rising edge.
  std::function<void(const P&)> before_rising_edge;

 private:
  P p_{};
  uint64_t mismatches_ = 0;
};

}  // namespace coresim::test
