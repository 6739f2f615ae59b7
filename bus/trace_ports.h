// The ports a processor drives for the harness each cycle besides the memory
// bus: its status, the register write it commits and the trace columns.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "bus/error_status.h"

namespace coresim {

// One trace column: instruction word, next PC, valid bit (given in that
// order). The next PC lies first and the word right after it, as in the
// cores' instruction types, so that a core may copy both in one block of
// 16 bytes; the valid bit then goes over the first byte after the word.
struct trace_column {
  uint64_t NPC = 0;
  uint32_t IR = 0;
  bool valid = false;

  constexpr trace_column() = default;
  constexpr trace_column(uint32_t ir, uint64_t npc, bool v) : NPC(npc), IR(ir), valid(v) {}

  bool operator==(const trace_column&) const = default;
};
static_assert(sizeof(trace_column) == 16 && offsetof(trace_column, IR) == 8 &&
              offsetof(trace_column, valid) == 12);

// What the harness reads from the processor each cycle. The commit's
// register index, data and next PC lie at bytes 0, 8 and 16, as a retiring
// instruction's index, value and next PC may lie in a core, so that a core
// may copy the three in one block of 24 bytes; the status, the retire count
// and the write's valid bit then go over bytes 1 to 3.
struct pipeline_trace_ports {
  uint8_t pipeline_commit_wr_idx = 0;
  uint8_t pipeline_error_status = STATUS_RUNNING;
  uint8_t pipeline_retire_count = 0;
  bool pipeline_commit_wr_valid = false;
  uint64_t pipeline_commit_wr_data = 0;
  uint64_t pipeline_commit_next_pc = 0;
  uint32_t trace_fetch_IR_1 = 0;
  uint32_t trace_fetch_IR_2 = 0;
  uint64_t trace_fetch_NPC = 0;
  bool trace_fetch_valid = false;
  std::array<trace_column, 4> trace_columns{};  // trace columns 3 to 6

  bool operator==(const pipeline_trace_ports&) const = default;
};
static_assert(offsetof(pipeline_trace_ports, pipeline_commit_wr_data) == 8 &&
              offsetof(pipeline_trace_ports, pipeline_commit_next_pc) == 16 &&
              offsetof(pipeline_trace_ports, pipeline_commit_wr_valid) == 3);

}  // namespace coresim
