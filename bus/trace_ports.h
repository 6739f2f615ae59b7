// The ports a processor drives for the harness each cycle besides the memory
// bus: its status, the register write it commits and the trace columns.
#pragma once
#include <array>
#include <cstdint>

#include "bus/error_status.h"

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

}  // namespace coresim
