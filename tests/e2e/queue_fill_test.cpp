// programs/store_burst.s must really fill the load/store queue: on every
// named configuration the queue reports full in some cycle, and in some of
// those cycles an instruction waits to dispatch with nothing but the full
// queue holding it (room in the station and the reorder buffer, not halted).
// Its final state against the reference is checked with the other programs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/tools_support.h"

namespace {

using namespace coresim;
namespace tl = coresim::test;

// The core, counting at every rising edge (where the nets are those of the
// cycle that ends) the cycles in which the queue is full.
template <class P>
class queue_fill_probe : public P {
 public:
  void rising_edge() {
    const auto& n = this->settled();
    if (!n.reset && n.lsq.lsq_full) {
      ++full_cycles;
      if (n.rob_in.dispatch.dispatch_1.valid && n.rs_room_for_two && !n.rob_full && !this->is_halted())
        ++held_cycles;
    }
    P::rising_edge();
  }
  uint64_t full_cycles = 0;
  uint64_t held_cycles = 0;  // full, and dispatch held by the queue alone
};

TEST(StoreBurst, FillsTheQueueAndHoldsDispatchInEveryConfiguration) {
  tl::temp_dir dir("coresim-fill");
  const auto as =
      tl::assemble(tl::source_root(), tl::source_root() / "programs" / "store_burst.s", dir / "program.mem");
  ASSERT_EQ(as.exit_code, 0) << as.err;
  tl::for_each_config([&]<ooo::core_config C>(const char* name) {
    SCOPED_TRACE(name);
    using probe = queue_fill_probe<ooo::pipeline<C>>;
    uint64_t full = 0, held = 0;
    const tl::program_run r = tl::run_program<probe>(dir, 20000, [&](const probe& p) {
      full = p.full_cycles;
      held = p.held_cycles;
    });
    ASSERT_TRUE(r.ended) << "no HALT within the cycle bound";
    EXPECT_TRUE(r.halted()) << r.out;
    EXPECT_GT(full, 0u) << "the queue was never full";
    EXPECT_GT(held, 0u) << "the full queue never held dispatch (" << full << " cycles full)";
  });
}

}  // namespace
