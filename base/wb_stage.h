// Write-back stage of the in-order core: the register-file write and the
// commit outputs from the MEM/WB register. A taken branch writes its next PC
// (the link value); the write enable looks only at the destination index.
#pragma once
#include <cstdint>

namespace coresim::base {

struct wb_stage_inputs {
  uint64_t mem_wb_NPC = 0;
  uint8_t mem_wb_dest_reg_idx = 31;
  bool mem_wb_take_branch = false;
  uint64_t mem_wb_result = 0;
};

struct wb_stage_outputs {
  bool write_enable = false;
  uint8_t write_idx = 31;
  uint64_t write_data = 0;
  bool operator==(const wb_stage_outputs&) const = default;
};

class wb_stage {
 public:
  static constexpr wb_stage_outputs outputs(const wb_stage_inputs& in) {
    const auto idx = static_cast<uint8_t>(in.mem_wb_dest_reg_idx & 31u);
    return {.write_enable = idx != 31,
            .write_idx = idx,
            .write_data = in.mem_wb_take_branch ? in.mem_wb_NPC : in.mem_wb_result};
  }
};

}  // namespace coresim::base
