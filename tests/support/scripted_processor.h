// A processor double for the test bench: it drives scripted trace ports and
// bus requests cycle by cycle and records what the bench gives it.
#pragma once
#include <cstdint>
#include <vector>

#include "testbench/ports.h"

namespace coresim::test {

// What the double drives in one cycle.
struct scripted_cycle {
  pipeline_trace_ports ports{};
  mem_request request{};
};

// What the double saw at one rising edge.
struct edge_record {
  bool reset = false;  // reset as settled before the edge
  mem_reply reply{};   // memory outputs as settled before the edge
};

class scripted_processor {
 public:
  // Cycle n after reset (trace line n) drives script[n]; later cycles drive
  // `after_script`. While reset is high, the cycle after k rising edges drives
  // reset_script[k] (or `idle` beyond it).
  std::vector<scripted_cycle> script;
  scripted_cycle after_script{};
  std::vector<scripted_cycle> reset_script;
  scripted_cycle idle{};

  // Records of the first `record_limit` rising edges, and counts.
  static constexpr std::size_t record_limit = 256;
  std::vector<edge_record> edges;
  unsigned reset_edges = 0;
  uint64_t settles = 0;

  void settle(bool reset, const mem_reply& reply) {
    reset_ = reset;
    reply_ = reply;
    ++settles;
  }

  void rising_edge() {
    if (edges.size() < record_limit) edges.push_back({reset_, reply_});
    if (reset_) {
      ++reset_edges;
      cycle_ = 0;
    } else {
      ++cycle_;
    }
  }

  const mem_request& bus_request() const { return current().request; }
  const pipeline_trace_ports& trace_ports() const { return current().ports; }

 private:
  const scripted_cycle& current() const {
    if (reset_) return reset_edges < reset_script.size() ? reset_script[reset_edges] : idle;
    return cycle_ < script.size() ? script[cycle_] : after_script;
  }

  bool reset_ = false;
  mem_reply reply_{};
  uint64_t cycle_ = 0;
};

static_assert(processor_model<scripted_processor>);

}  // namespace coresim::test
