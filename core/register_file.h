// Architectural register file of the out-of-order core: the committed value
// of each of the 32 integer registers. Written at retirement through two
// write ports (port 2, the younger retire slot, wins), read by four ports that
// pass on the values written in the same cycle. Register 31 reads zero and
// ignores writes; a write index of 31 means "no write".
#pragma once
#include <array>
#include <cstdint>

#include "core/sys_defs.h"

namespace coresim::ooo {

struct register_file_inputs {
  bool reset = false;
  uint8_t rd_idx_1 = 0;  // read ports 1..4: slot 1 A, slot 1 B, slot 2 A, slot 2 B
  uint8_t rd_idx_2 = 0;
  uint8_t rd_idx_3 = 0;
  uint8_t rd_idx_4 = 0;
  uint8_t wr_idx_1 = 31;  // retire slot 1; 31 = no write
  uint64_t wr_data_1 = 0;
  uint8_t wr_idx_2 = 31;  // retire slot 2; 31 = no write, wins over port 1
  uint64_t wr_data_2 = 0;

  bool operator==(const register_file_inputs&) const = default;
};

struct register_file_outputs {
  uint64_t rd_data_1 = 0;
  uint64_t rd_data_2 = 0;
  uint64_t rd_data_3 = 0;
  uint64_t rd_data_4 = 0;

  bool operator==(const register_file_outputs&) const = default;
};

template <core_config C = reference_config>
class register_file {
 public:
  // Read ports: 0 during reset, else the write data of this cycle for the
  // read index (port 2 first), else the stored value. A cycle with no write
  // (nothing retires) has nothing to pass on: the ports read the stored
  // values without their compares.
  register_file_outputs outputs(const register_file_inputs& in) const {
    if (in.reset) return {};
    if (!wr_en_1(in) && !wr_en_2(in))
      return {values[in.rd_idx_1 & 31u], values[in.rd_idx_2 & 31u], values[in.rd_idx_3 & 31u],
              values[in.rd_idx_4 & 31u]};
    return {read(in, in.rd_idx_1), read(in, in.rd_idx_2), read(in, in.rd_idx_3), read(in, in.rd_idx_4)};
  }

  void rising_edge(const register_file_inputs& in) {
    if (in.reset) {
      values.fill(0);
      return;
    }
    // Port 1 first so that port 2 overrides it on the same register.
    if (wr_en_1(in)) values[in.wr_idx_1 & 31u] = in.wr_data_1;
    if (wr_en_2(in)) values[in.wr_idx_2 & 31u] = in.wr_data_2;
    values[31] = 0;
  }

 private:
  // One read port, by its index, out of reset.
  uint64_t read(const register_file_inputs& in, uint8_t rd_idx) const {
    const unsigned i = rd_idx & 31u;
    if (wr_en_2(in) && (in.wr_idx_2 & 31u) == i) return in.wr_data_2;
    if (wr_en_1(in) && (in.wr_idx_1 & 31u) == i) return in.wr_data_1;
    return values[i];
  }

  static bool wr_en_1(const register_file_inputs& in) { return (in.wr_idx_1 & 31u) != 31; }
  static bool wr_en_2(const register_file_inputs& in) { return (in.wr_idx_2 & 31u) != 31; }

  std::array<uint64_t, 32> values{};
};

}  // namespace coresim::ooo
