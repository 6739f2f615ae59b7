/*
 * Checks the branch target buffer's two write ports and two read ports. Each table case starts
 * from a new buffer in which every entry holds a value derived from its index, reads the old
 * targets, applies one clock edge and reads again through both ports. Separate tests use different
 * indexes on the two read ports and look at how a branch outcome becomes a write request. The
 * cases run on a 256-entry and an 8-entry table.
 */
#include "core/branch_target_buffer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace coresim::ooo;

namespace {

// The default fall-through PC differs from the targets used here, so storing it by mistake would
// fail a comparison.
branch_resolution outcome(uint8_t result, uint16_t index, uint64_t target,
                          uint64_t fall_through = 0xdead0000) {
  return {.branch_result = result,
          .target = target,
          .fall_through_pc = fall_through,
          .btb_index = index,
          .pht_index = 0,
          .redirect = false};
}

// Two expected values for one index show that a write becomes visible at the clock edge and not in
// the cycle that presents it.
struct read_check {
  uint16_t index;
  uint64_t before_edge;  // in the cycle of the writes
  uint64_t after_edge;
};

struct btb_case {
  const char* name;
  bool reset;
  branch_resolution a, b;
  std::vector<read_check> reads;
};

// Every entry starts at its own index times 0x100 (written at set-up), so a
// lost write and a write to the wrong entry both show.
template <core_config C>
void run_cases(const std::vector<btb_case>& cases) {
  constexpr unsigned n = C.btb_entries;
  for (const btb_case& c : cases) {
    SCOPED_TRACE(c.name);
    branch_target_buffer<C> btb;
    btb.rising_edge({.reset = true});
    // One edge fills two entries, the even one through port A and the odd one through port B: i =
    // 4 writes 0x400 to entry 4 and 0x500 to entry 5. This needs an even table size and relies on
    // a not-taken branch writing its target too.
    for (unsigned i = 0; i < n; i += 2) {
      btb.rising_edge(
          {.reset = false,
           .resolution_a = outcome(BR_TAKEN, static_cast<uint16_t>(i), i * 0x100ull),
           .resolution_b = outcome(BR_NOT_TAKEN, static_cast<uint16_t>(i + 1), (i + 1) * 0x100ull)});
    }
    // These reads come before the tested edge, so they also confirm that the set-up reached the
    // entries in question.
    for (const read_check& r : c.reads) {
      EXPECT_EQ(btb.targets({.pc_index_1 = r.index, .pc_index_2 = r.index}).btb_target_1, r.before_edge)
          << "index " << r.index;
    }
    btb.rising_edge({.reset = c.reset, .resolution_a = c.a, .resolution_b = c.b});
    for (const read_check& r : c.reads) {
      const btb_targets t = btb.targets({.pc_index_1 = r.index, .pc_index_2 = r.index});
      EXPECT_EQ(t.btb_target_1, r.after_edge) << "index " << r.index;
      // Both read ports get the same index and must agree.
      EXPECT_EQ(t.btb_target_2, r.after_edge) << "index " << r.index;
    }
  }
}

}  // namespace

TEST(BranchTargetBuffer, WritePortsAndReadPorts) {
  // Port A takes precedence only when both ports really write the same entry; if its outcome is a
  // halt or none, port B's write goes through. Neighbouring entries such as 7 are read to catch
  // stray writes. In the reset case entry 200, which neither port addresses, must go from 0xc800
  // to 0 as well.
  run_cases<reference_config>({
      // clang-format off
      {"both ports, same entry: port A wins", false, outcome(BR_TAKEN, 5, 0xaaaa),
       outcome(BR_TAKEN, 5, 0xbbbb), {{5, 0x500, 0xaaaa}}},
      {"both ports, different entries: both written", false, outcome(BR_TAKEN, 5, 0xaaaa),
       outcome(BR_NOT_TAKEN, 6, 0xbbbb), {{5, 0x500, 0xaaaa}, {6, 0x600, 0xbbbb}, {7, 0x700, 0x700}}},
      {"only port B", false, outcome(BR_NONE, 9, 0xaaaa), outcome(BR_TAKEN, 9, 0xbbbb),
       {{9, 0x900, 0xbbbb}}},
      {"port A halting does not write, port B on the same index does", false,
       outcome(BR_HALT, 9, 0xaaaa), outcome(BR_NOT_TAKEN, 9, 0xbbbb), {{9, 0x900, 0xbbbb}}},
      {"not taken stores the target, not the fall-through PC", false,
       outcome(BR_NOT_TAKEN, 3, 0x1234, 0x10), {}, {{3, 0x300, 0x1234}}},
      {"BR_NONE and BR_HALT write nothing", false, outcome(BR_NONE, 1, 0xaaaa),
       outcome(BR_HALT, 2, 0xbbbb), {{1, 0x100, 0x100}, {2, 0x200, 0x200}}},
      {"reset beats a write", true, outcome(BR_TAKEN, 4, 0xaaaa), outcome(BR_TAKEN, 8, 0xbbbb),
       {{4, 0x400, 0}, {8, 0x800, 0}, {200, 200 * 0x100, 0}}},
      {"first and last entry; a full 64-bit target", false, outcome(BR_TAKEN, 0, ~0ull),
       outcome(BR_TAKEN, 255, 0x8000000000000004ull),
       {{0, 0, ~0ull}, {255, 0xff00, 0x8000000000000004ull}, {1, 0x100, 0x100}}},
      // clang-format on
  });
}

TEST(BranchTargetBuffer, EightEntries) {
  // Entries 0 and 7 are the two ends of the smaller table.
  run_cases<small_tables_config>({
      // clang-format off
      {"index 7 is the last entry", false, outcome(BR_TAKEN, 7, 0x77), {}, {{7, 0x700, 0x77}, {6, 0x600, 0x600}}},
      {"ports on entries 0 and 7", false, outcome(BR_NOT_TAKEN, 0, 0x11), outcome(BR_TAKEN, 7, 0x22),
       {{0, 0, 0x11}, {7, 0x700, 0x22}}},
      // clang-format on
  });
}

TEST(BranchTargetBuffer, ReadPortsAreIndependent) {
  branch_target_buffer<reference_config> btb;
  btb.rising_edge({.reset = true});
  EXPECT_EQ(btb.targets({.pc_index_1 = 0, .pc_index_2 = 255}), (btb_targets{0, 0}));
  btb.rising_edge({.reset = false,
                   .resolution_a = outcome(BR_TAKEN, 17, 0x170),
                   .resolution_b = outcome(BR_TAKEN, 18, 0x180)});
  EXPECT_EQ(btb.targets({.pc_index_1 = 17, .pc_index_2 = 18}), (btb_targets{0x170, 0x180}));
  // Swapping the indexes must swap the results, which a port tied to one write port would not do.
  EXPECT_EQ(btb.targets({.pc_index_1 = 18, .pc_index_2 = 17}), (btb_targets{0x180, 0x170}));
  // A later branch with the same index replaces the target.
  btb.rising_edge({.reset = false, .resolution_b = outcome(BR_NOT_TAKEN, 17, 0x999)});
  // Entry 17 was first written through port A and is now replaced through port B, while 18 keeps
  // its target.
  EXPECT_EQ(btb.targets({.pc_index_1 = 17, .pc_index_2 = 18}), (btb_targets{0x999, 0x180}));
}

TEST(BranchTargetBuffer, WritePortFromOutcome) {
  using btb = branch_target_buffer<small_tables_config>;
  // 0x1d is binary 11101, and its low three bits, 101, select entry 5.
  const branch_resolution r = outcome(BR_TAKEN, 0x1d, 0x40);  // 0x1d: only 3 bits reach the table
  EXPECT_EQ(btb::write_port(r), (btb_write_port{.wr_idx = 5, .wr_data = 0x40, .wr_en = true}));
  // The redirect flag on its own must not enable a write; that depends on the branch result.
  branch_resolution mispredicted = outcome(BR_NONE, 2, 0x40);
  mispredicted.redirect = true;
  EXPECT_FALSE(btb::write_port(mispredicted).wr_en);
}
