// Architectural register file of the out-of-order core: the committed value
// of each of the 32 integer registers. Written at retirement through two
// write ports (port 2, the younger retire slot, wins), read by four ports that
// pass on the values written in the same cycle. Register 31 reads zero and
// ignores writes; a write index of 31 means "no write".
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/sys_defs.h"

namespace coresim::ooo {

struct register_file_inputs {
  bool reset = false;

  bool operator==(const register_file_inputs&) const = default;
};

// The four read indices, read in place from the reg_ registers that hold
// them: read ports 1..4, slot 1 A, slot 1 B, slot 2 A, slot 2 B.
struct register_file_reads {
  const uint8_t& rd_idx_1;
  const uint8_t& rd_idx_2;
  const uint8_t& rd_idx_3;
  const uint8_t& rd_idx_4;
};

// The two write ports, read in place from the retire slots that drive them:
// a port's wr_idx is its slot's retire_reg (31 = no write), its wr_data the
// slot's retire_value. Port 2, retire slot 2, wins over port 1.
struct register_file_writes {
  const rob_retire_slot& write_1;
  const rob_retire_slot& write_2;
};

// The write ports as the read ports compare them, found once for all four:
// each port's index, or 32 (which no read index shows) when it writes
// nothing, and its data read in place.
struct register_file_forwarding {
  std::size_t wr_idx_1;
  std::size_t wr_idx_2;
  const uint64_t& wr_data_1;
  const uint64_t& wr_data_2;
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
  register_file_outputs outputs(const register_file_inputs& reset, const register_file_reads& in,
                                const register_file_writes& w) const {
    if (reset.reset) return {};
    if (!wr_en_1(w) && !wr_en_2(w))
      return {values[in.rd_idx_1 & 31u], values[in.rd_idx_2 & 31u], values[in.rd_idx_3 & 31u],
              values[in.rd_idx_4 & 31u]};
    return {read(w, in.rd_idx_1), read(w, in.rd_idx_2), read(w, in.rd_idx_3), read(w, in.rd_idx_4)};
  }

  // One read port alone, by its read index: the value outputs() shows on a
  // port reading rd_idx.
  uint64_t read_value(const register_file_inputs& reset, uint8_t rd_idx,
                      const register_file_writes& w) const {
    return reset.reset ? 0 : read(w, rd_idx);
  }

  // The write ports' forwarding of this cycle, for read_forwarded().
  static register_file_forwarding forwarding(const register_file_writes& w) {
    return {.wr_idx_1 = wr_en_1(w) ? wr_idx_1(w) : 32u,
            .wr_idx_2 = wr_en_2(w) ? wr_idx_2(w) : 32u,
            .wr_data_1 = w.write_1.retire_value,
            .wr_data_2 = w.write_2.retire_value};
  }

  // One read port out of reset, with the forwarding found once for the
  // cycle: the value read_value() shows for rd_idx when reset is 0.
  uint64_t read_forwarded(const register_file_forwarding& f, uint8_t rd_idx) const {
    const std::size_t i = rd_idx & 31u;
    if (i == f.wr_idx_2) return f.wr_data_2;
    if (i == f.wr_idx_1) return f.wr_data_1;
    return values[i];
  }

  void rising_edge(const register_file_inputs& in, const register_file_writes& w) {
    if (in.reset) {
      values.fill(0);
      return;
    }
    // Port 1 first so that port 2 overrides it on the same register. Index
    // 31 writes nothing, so register 31 keeps the 0 it holds from the start.
    if (wr_en_1(w)) values[wr_idx_1(w)] = w.write_1.retire_value;
    if (wr_en_2(w)) values[wr_idx_2(w)] = w.write_2.retire_value;
  }

  // The same edge without the write enables: both ports store at their
  // index, port 2 last, and register 31, which an idle port (index 31)
  // has just written, is set back to its 0. Every register ends as the
  // plain edge leaves it.
  void rising_edge_hardwired(const register_file_inputs& in, const register_file_writes& w) {
    if (in.reset) {
      values.fill(0);
      return;
    }
    values[wr_idx_1(w)] = w.write_1.retire_value;
    values[wr_idx_2(w)] = w.write_2.retire_value;
    values[31] = 0;
  }

 private:
  // One read port, by its index, out of reset.
  uint64_t read(const register_file_writes& w, uint8_t rd_idx) const {
    const unsigned i = rd_idx & 31u;
    if (wr_en_2(w) && wr_idx_2(w) == i) return w.write_2.retire_value;
    if (wr_en_1(w) && wr_idx_1(w) == i) return w.write_1.retire_value;
    return values[i];
  }

  static unsigned wr_idx_1(const register_file_writes& w) { return w.write_1.retire_reg & 31u; }
  static unsigned wr_idx_2(const register_file_writes& w) { return w.write_2.retire_reg & 31u; }
  static bool wr_en_1(const register_file_writes& w) { return wr_idx_1(w) != 31; }
  static bool wr_en_2(const register_file_writes& w) { return wr_idx_2(w) != 31; }

  std::array<uint64_t, 32> values{};
};

}  // namespace coresim::ooo
