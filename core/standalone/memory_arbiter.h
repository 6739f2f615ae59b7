// Memory arbiter: puts one of two requesters on a single memory port. The
// select picks whose address goes out, only requester 1's store data passes,
// a 2-bit command code is formed from the select and a flag of requester 1,
// and the returned word goes to both requesters. Two registers keep the
// select and a 5-bit tag of the previous cycle. A module of its own: no core
// instantiates it; the out-of-order core shares its bus in its top level.
#pragma once
#include <cstdint>

#include "core/sys_defs.h"

namespace coresim::ooo {

struct memory_arbiter_inputs {
  bool reset = false;
  bool arb_select = false;  // 1 selects requester 1
  bool req1_flag = false;
  uint64_t req0_addr = 0;
  uint64_t req1_addr = 0;
  uint64_t req1_data = 0;
  uint8_t arb_tag_in = 0;  // 5 bits
  uint64_t arb_return_data = 0;

  bool operator==(const memory_arbiter_inputs&) const = default;
};
struct memory_arbiter_outputs {
  uint64_t arb_addr = 0;
  uint64_t arb_store_data = 0;
  uint8_t arb_code = 2;  // BUS_LOAD (1) or BUS_STORE (2)
  uint64_t arb_data_out_1 = 0;
  uint64_t arb_data_out_2 = 0;
  bool arb_grant_out = false;
  uint8_t arb_tag_out = 0;

  bool operator==(const memory_arbiter_outputs&) const = default;
};

class memory_arbiter {
 public:
  memory_arbiter_outputs outputs(const memory_arbiter_inputs& in) const {
    return {.arb_addr = in.arb_select ? in.req1_addr : in.req0_addr,
            .arb_store_data = in.arb_select ? in.req1_data : 0,
            .arb_code = static_cast<uint8_t>(in.req1_flag && in.arb_select ? BUS_LOAD : BUS_STORE),
            .arb_data_out_1 = in.arb_return_data,
            .arb_data_out_2 = in.arb_return_data,
            .arb_grant_out = arb_grant_out,
            .arb_tag_out = arb_tag_out};
  }

  void rising_edge(const memory_arbiter_inputs& in) {
    arb_grant_out = in.reset ? false : in.arb_select;
    arb_tag_out = in.reset ? uint8_t{0} : static_cast<uint8_t>(in.arb_tag_in & 0x1f);
  }

 private:
  bool arb_grant_out = false;
  uint8_t arb_tag_out = 0;
};

}  // namespace coresim::ooo
