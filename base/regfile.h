// Register file of the in-order core: 32 registers of 64 bits, two read ports
// that pass on the value written in the same cycle, one write port. It has no
// reset: the registers start at 0 here, and reset leaves them alone.
#pragma once
#include <array>
#include <cstdint>

namespace coresim::base {

struct regfile_inputs {
  uint8_t read_idx_a = 31;
  uint8_t read_idx_b = 31;
  bool write_enable = false;
  uint8_t write_idx = 31;
  uint64_t write_data = 0;
  bool operator==(const regfile_inputs&) const = default;
};

struct regfile_outputs {
  uint64_t read_value_a = 0;
  uint64_t read_value_b = 0;
  bool operator==(const regfile_outputs&) const = default;
};

class regfile {
 public:
  regfile_outputs read_values(const regfile_inputs& in) const {
    return {.read_value_a = read_value(in, in.read_idx_a), .read_value_b = read_value(in, in.read_idx_b)};
  }

  // The write port does not exclude index 31; reads of 31 give 0 whatever it holds.
  void rising_edge(const regfile_inputs& in) {
    if (in.write_enable) registers[in.write_idx & 31u] = in.write_data;
  }

  // The stored value of register r, for tests and tools (register 31 reads 0).
  uint64_t stored(uint8_t r) const { return (r & 31u) == 31 ? 0 : registers[r & 31u]; }

 private:
  // One read port: register 31 is 0, then the value being written, then the stored one.
  uint64_t read_value(const regfile_inputs& in, uint8_t idx) const {
    const unsigned i = idx & 31u;
    if (i == 31) return 0;
    if (in.write_enable && (in.write_idx & 31u) == i) return in.write_data;
    return registers[i];
  }

  std::array<uint64_t, 32> registers{};
};

}  // namespace coresim::base
