#include "core/icache.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cachemem.h"
#include "testbench/mem.h"

using namespace coresim;
using namespace coresim::ooo;

// ---------------------------------------------------------------- storage

TEST(CacheMem, ReadWriteAndReset) {
  cache<reference_config> c;
  c.rising_edge({.reset = true});
  EXPECT_FALSE(c.read_port({.read = {5, 0x123}}).rd_valid);
  c.rising_edge({.reset = false, .write = {.wr_en = true, .wr_idx = 5, .wr_tag = 0x123}, .wr_data = 0xfeed});
  EXPECT_EQ(c.read_port({.read = {5, 0x123}}), (cache_read_port{0xfeed, true}));
  EXPECT_FALSE(c.read_port({.read = {5, 0x124}}).rd_valid) << "other tag";
  EXPECT_FALSE(c.read_port({.read = {4, 0x123}}).rd_valid) << "other line";
  // Reset at a write: the valid bit is cleared, data and tag still written.
  c.rising_edge(
      {.reset = true, .write = {.wr_en = true, .wr_idx = 5, .wr_tag = 0x3fffff}, .wr_data = 0xbeef});
  EXPECT_EQ(c.read_port({.read = {5, 0x3fffff}}), (cache_read_port{0xbeef, false}));
  c.rising_edge(
      {.reset = false, .write = {.wr_en = true, .wr_idx = 127, .wr_tag = 0x3fffff}, .wr_data = 0x77});
  EXPECT_EQ(c.read_port({.read = {127, 0x3fffff}}), (cache_read_port{0x77, true}));
  // A write with wr_en 0 changes nothing.
  c.rising_edge({.reset = false, .write = {.wr_en = false, .wr_idx = 127, .wr_tag = 0}, .wr_data = 0x88});
  EXPECT_EQ(c.read_port({.read = {127, 0x3fffff}}), (cache_read_port{0x77, true}));
}

TEST(Icache, AddressSplit) {
  // Line index bits 9:3, tag bits 31:10; bits 63:32 do not take part.
  EXPECT_EQ(icache<reference_config>::read_address({.fetch_address = 0x3f8}), (cache_read_address{0x7f, 0}));
  EXPECT_EQ(icache<reference_config>::read_address({.fetch_address = 0x400}), (cache_read_address{0, 1}));
  EXPECT_EQ(icache<reference_config>::read_address({.fetch_address = 0xffffffff00000400ull}),
            (cache_read_address{0, 1}));
  EXPECT_EQ(icache<reference_config>::read_address({.fetch_address = 0xfffffff8ull}),
            (cache_read_address{0x7f, 0x3fffff}));
}

// ------------------------------------------------- controller on the bus
namespace {

// Controller, storage and the memory model, clocked as the test bench does:
// rising edge, settle, falling edge (memory), settle. The load/store queue is
// played by the test: it owns the bus whenever it requests.

struct nets {
  icache_inputs icache_in;
  cache_inputs cache_in;
  cache_read_port read;
  icache_bus_request request;
  bool icache_bus_grant;
  uint8_t mem_command;  // the shared bus
  uint64_t mem_addr;
  bool operator==(const nets&) const = default;
};

uint64_t word(uint64_t line) { return 0xc0de000000000000ull | line; }

class bench {
 public:
  bench() {
    for (size_t i = 0; i < memory.unified_memory.size(); ++i) memory.unified_memory[i] = word(i);
  }

  // One cycle with this cycle's fetch address, reset level and queue
  // request. Appends one character per cycle to each trace line:
  //   bus:    '.' idle, 'I' the cache's load, 'Q' the queue's request
  //   accept: the response tag, '.' for 0
  //   ret:    the returning tag, '.' for none
  //   hit:    'h' fetch_line_valid, '-' not
  void cycle(uint64_t addr, bool rst = false, mem_request lsq = {}) {
    icache_0.rising_edge(n.icache_in);
    cache_0.rising_edge(n.cache_in);
    reset = rst;
    fetch_address = addr;
    lsq_request = lsq;
    settle_checked();
    memory.falling_edge({n.mem_command, n.mem_addr, lsq_request.mem_store_data});
    settle_checked();
    const mem_reply& r = memory.reply();
    bus += n.mem_command == BUS_IDLE ? '.' : n.icache_bus_grant ? 'I' : 'Q';
    accept += hex(r.mem_response);
    ret += hex(r.mem_load_tag);
    hit += n.read.rd_valid ? 'h' : '-';
    if (n.icache_bus_grant && n.mem_command != BUS_IDLE) {
      EXPECT_EQ(n.mem_command, BUS_LOAD);
      EXPECT_EQ(n.mem_addr, addr & ~7ull);
    }
  }
  void cycles(int count, uint64_t addr, bool rst = false) {
    for (int i = 0; i < count; ++i) cycle(addr, rst);
  }
  // Reset for three cycles, then the first cycle out of reset, all at 0.
  void from_reset() {
    cycles(3, 0, true);
    cycle(0);
  }
  uint64_t fetch_line() const { return n.read.rd_data; }

  std::string bus, accept, ret, hit;
  mem<> memory;

 private:
  static char hex(uint8_t t) { return t == 0 ? '.' : "0123456789abcdef"[t & 0xf]; }

  nets settle() const {
    nets s{};
    s.icache_in.address = {
        .reset = reset, .fetch_address = fetch_address, .mem_load_tag = memory.reply().mem_load_tag};
    s.cache_in = {.reset = reset,
                  .read = icache<reference_config>::read_address(s.icache_in.address),
                  .write = icache_0.write_port(s.icache_in.address),
                  .wr_data = memory.reply().mem_load_data};
    s.read = cache_0.read_port(s.cache_in);
    s.request = icache_0.bus_request(s.icache_in.address);
    s.icache_bus_grant = lsq_request.mem_command == BUS_IDLE;
    s.mem_command = s.icache_bus_grant ? s.request.icache_mem_command : lsq_request.mem_command;
    s.mem_addr = s.icache_bus_grant ? s.request.icache_mem_addr : lsq_request.mem_addr;
    s.icache_in.reply.rd_valid = s.read.rd_valid;
    s.icache_in.reply.icache_mem_response = s.icache_bus_grant ? memory.reply().mem_response : uint8_t{0};
    return s;
  }
  void settle_checked() {
    n = settle();
    EXPECT_EQ(settle(), n) << "second settle differs: evaluation order";
  }

  icache<reference_config> icache_0;
  cache<reference_config> cache_0;
  bool reset = false;
  uint64_t fetch_address = 0;
  mem_request lsq_request{};
  nets n{};
};

}  // namespace

// Each trace string starts with the four cycles of from_reset(): three in
// reset and the first one out of it, in which the miss at 0 is detected.

TEST(Icache, FirstMissAfterReset) {
  bench b;
  b.from_reset();
  b.cycles(6, 0);
  //                    request  return  hit
  // clang-format off
  EXPECT_EQ(b.bus,    "...." "I.....");
  EXPECT_EQ(b.accept, "...." "1.....");
  EXPECT_EQ(b.ret,    "...." "....1.");
  EXPECT_EQ(b.hit,    "----" "-----h");
  // clang-format on
  EXPECT_EQ(b.fetch_line(), word(0));
}

TEST(Icache, QueueHoldsTheBus) {
  // The queue's loads win the bus in the two cycles the cache wants it; the
  // cache asks again each cycle and ignores the queue's returning lines.
  bench b;
  b.from_reset();
  const mem_request lsq_load{BUS_LOAD, 0x800, 0};
  b.cycle(0, false, lsq_load);
  b.cycle(0, false, lsq_load);
  b.cycles(8, 0);
  // clang-format off
  EXPECT_EQ(b.bus,    "...." "QQI.......");
  EXPECT_EQ(b.accept, "...." "123.......");
  EXPECT_EQ(b.ret,    "...." "....123...");
  EXPECT_EQ(b.hit,    "----" "-------hhh");
  // clang-format on
  EXPECT_EQ(b.fetch_line(), word(0));
}

TEST(Icache, RefusedRequestIsPresentedEveryCycle) {
  // Memory refuses addresses at 0x10000 and above.
  bench b;
  b.from_reset();
  b.cycles(5, 0x10000);
  // clang-format off
  EXPECT_EQ(b.bus,    "...." ".IIII");
  EXPECT_EQ(b.accept, "...." ".....");
  EXPECT_EQ(b.hit,    "----" "-----");
  // clang-format on
}

TEST(Icache, RedirectBeforeTheReturnAbandonsTheLine) {
  bench b;
  b.from_reset();
  // clang-format off
  b.cycles(2, 0);     // request accepted with tag 1
  b.cycles(7, 0x40);  // leave before tag 1 returns; 0x40 misses in turn
  b.cycles(3, 0);     // back at 0: line 0 was never written
  EXPECT_EQ(b.bus,    "...." "I." ".I....." ".I.");
  EXPECT_EQ(b.accept, "...." "1." ".2....." ".1.");
  EXPECT_EQ(b.ret,    "...." ".." "..1..2." "...");
  EXPECT_EQ(b.hit,    "----" "--" "------h" "---");
  // clang-format on
}

TEST(Icache, AbandonedLineReturningWhileFetchHitsElsewhereIsNotWritten) {
  bench b;
  b.from_reset();
  // clang-format off
  b.cycles(7, 0x40);  // 0x40 cached
  b.cycles(2, 0);     // 0 requested, under tag 1 again
  b.cycles(6, 0x40);  // back on a hit: tag 1 returns meanwhile, nothing is written
  EXPECT_EQ(b.bus,    "...." ".I....." ".I" "......");
  EXPECT_EQ(b.accept, "...." ".1....." ".1" "......");
  EXPECT_EQ(b.ret,    "...." ".....1." ".." "...1..");
  EXPECT_EQ(b.hit,    "----" "------h" "--" "hhhhhh");
  // clang-format on
  EXPECT_EQ(b.fetch_line(), word(8));
  b.cycles(2, 0);
  EXPECT_EQ(b.bus.substr(b.bus.size() - 2), ".I") << "0 misses again";
}

TEST(Icache, TagIsForgottenAfterTheFill) {
  // Memory hands the tag of the cache's filled line to a later queue load;
  // that line must not go into the cache.
  bench b;
  b.from_reset();
  b.cycles(6, 0);  // filled under tag 1
  b.cycle(0, false, {BUS_LOAD, 0x800, 0});
  b.cycles(6, 0);
  // clang-format off
  EXPECT_EQ(b.accept, "...." "1....." "1" "......");
  EXPECT_EQ(b.ret,    "...." "....1." "." "...1..");
  EXPECT_EQ(b.hit,    "----" "-----h" "h" "hhhhhh");
  // clang-format on
  EXPECT_EQ(b.fetch_line(), word(0));
}

TEST(Icache, RedirectInTheReturnCycleStillWritesTheOldLine) {
  bench b;
  b.from_reset();
  // clang-format off
  b.cycles(4, 0);     // the line of 0 is due in the next cycle...
  b.cycles(7, 0x40);  // ...the first one at 0x40
  b.cycles(2, 0);     // 0 hits without asking memory
  EXPECT_EQ(b.bus,    "...." "I..." ".I....." "..");
  EXPECT_EQ(b.ret,    "...." "...." "1....1." "..");
  EXPECT_EQ(b.hit,    "----" "----" "------h" "hh");
  // clang-format on
  EXPECT_EQ(b.fetch_line(), word(0));
}

TEST(Icache, AnotherTagReplacesTheLine) {
  bench b;
  b.from_reset();
  b.cycles(6, 0);  // line 0 filled
  // Bits 63:32 do not take part: same line, same tag, a hit.
  b.cycle(0x100000000ull);
  EXPECT_EQ(b.fetch_line(), word(0));
  // A store to a cached line leaves the cached word as it was.
  b.cycle(0, false, {BUS_STORE, 0, 0x5555});
  EXPECT_EQ(b.fetch_line(), word(0));
  b.cycles(7, 0x400);  // same line, other tag: miss and replace
  EXPECT_EQ(b.fetch_line(), word(0x80));
  b.cycles(7, 0);  // line 0 misses again and brings the stored word
  EXPECT_EQ(b.fetch_line(), 0x5555u);
  // clang-format off
  EXPECT_EQ(b.bus, "...." "I....." "." "Q" ".I....." ".I.....");
  EXPECT_EQ(b.hit, "----" "-----h" "h" "h" "------h" "------h");
  // clang-format on
}

TEST(Icache, AddressMatchingOneResetFieldStillMissesAfterReset) {
  // The registered line address resets to index 0x7f and tag 0x3fffff: an
  // address equal to one of the two still differs in the other, so the first
  // edge out of reset registers the miss (0xfffffc00 is refused by memory).
  for (const uint64_t addr : {0x3f8ull /* index 0x7f, tag 0 */, 0xfffffc00ull /* index 0, tag 0x3fffff */}) {
    SCOPED_TRACE(addr);
    bench b;
    b.cycles(3, addr, true);
    b.cycles(2, addr);
    EXPECT_EQ(b.bus,
              "...."
              "I");
  }
}

TEST(Icache, ResetClearsEveryLineAndRequestsNothing) {
  bench b;
  b.from_reset();
  b.cycles(6, 0);  // line 0 filled
  b.cycles(4, 0, true);
  b.cycles(7, 0);
  // clang-format off
  EXPECT_EQ(b.bus, "...." "I....." "...." ".I.....");
  EXPECT_EQ(b.hit, "----" "-----h" "h---" "------h");
  // clang-format on
}

// The corner where the controller as first drawn locks up: the line of A is
// on its way, and in the cycle it returns fetch moves to B, cached in the
// same line under another tag. The fill overwrites B's line. Fetch stays on
// B: B now misses, nothing is outstanding, and unless the controller
// registers the miss at that edge nothing ever asks memory again.
TEST(Icache, FillOverwritingTheNewAddressLineIsRequestedAgain) {
  constexpr uint64_t B = 0x000, A = 0x400;  // both line 0
  bench b;
  b.from_reset();
  // clang-format off
  b.cycles(6, B);   // B cached
  b.cycles(5, A);   // A misses; its line is due in the next cycle,
  b.cycles(12, B);  // the first one back at B
  EXPECT_EQ(b.bus,    "...." "I....." ".I..." ".I..........");
  EXPECT_EQ(b.accept, "...." "1....." ".1..." ".1..........");
  EXPECT_EQ(b.ret,    "...." "....1." "....." "1....1......");
  EXPECT_EQ(b.hit,    "----" "-----h" "-----" "h-----hhhhhh");
  // clang-format on
  EXPECT_EQ(b.fetch_line(), word(0));
  // A's line went in: A misses now, B hit last.
  b.cycles(7, A);
  EXPECT_EQ(b.hit.substr(b.hit.size() - 7), "------h");
  EXPECT_EQ(b.fetch_line(), word(0x80));
}

TEST(Icache, FillInTheReturnCycleOfAnotherLineKeepsOrdinaryTiming) {
  // Fetch moves to a line other than the returning one: the new address
  // requests only if it missed, and the returning line is still written.
  constexpr uint64_t B = 0x008, A = 0x400;  // B is line 1, A line 0
  bench b;
  b.from_reset();
  b.cycles(7, B);  // B cached (it misses one cycle later than 0 would)
  b.cycles(5, A);
  // clang-format off
  b.cycles(4, B);  // B still hits
  b.cycles(2, A);  // A was written in its return cycle
  EXPECT_EQ(b.bus, "...." ".I....." ".I..." "...." "..");
  EXPECT_EQ(b.ret, "...." ".....1." "....." "1..." "..");
  EXPECT_EQ(b.hit, "----" "------h" "-----" "hhhh" "hh");
  // clang-format on
  EXPECT_EQ(b.fetch_line(), word(0x80));
}
