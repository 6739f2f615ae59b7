// Architectural register file: forwarding from the write ports, port 2 over
// port 1, register 31, reset.
#include "core/register_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

using namespace coresim::ooo;

namespace {

// One cycle's inputs of the register file under the ports' names, the write
// ports carried by two retire slots as the core drives them.
struct rf_cycle {
  bool reset = false;
  uint8_t rd_idx_1 = 0, rd_idx_2 = 0, rd_idx_3 = 0, rd_idx_4 = 0;
  uint8_t wr_idx_1 = 31;
  uint64_t wr_data_1 = 0;
  uint8_t wr_idx_2 = 31;
  uint64_t wr_data_2 = 0;
};

struct rf_ports {
  register_file_inputs in;
  uint8_t rd_idx[4];
  rob_retire_slot write_1, write_2;
  explicit rf_ports(const rf_cycle& c)
      : in{.reset = c.reset},
        rd_idx{c.rd_idx_1, c.rd_idx_2, c.rd_idx_3, c.rd_idx_4},
        // The slots' tags and payloads take no part.
        write_1{
            .retire_reg = c.wr_idx_1, .retire_tag = 1, .retire_value = c.wr_data_1, .payload = {.NPC = 4}},
        write_2{
            .retire_reg = c.wr_idx_2, .retire_tag = 2, .retire_value = c.wr_data_2, .payload = {.NPC = 8}} {}
  register_file_reads reads() const {
    return {.rd_idx_1 = rd_idx[0], .rd_idx_2 = rd_idx[1], .rd_idx_3 = rd_idx[2], .rd_idx_4 = rd_idx[3]};
  }
  register_file_writes writes() const { return {.write_1 = write_1, .write_2 = write_2}; }
};

// The four ports as outputs() forms them; each port read alone
// (read_value), and out of reset with the forwarding found once
// (read_forwarded), must show the same.
register_file_outputs outputs(const register_file<>& f, const rf_cycle& c) {
  const rf_ports p(c);
  const register_file_outputs out = f.outputs(p.in, p.reads(), p.writes());
  const uint64_t alone[4] = {out.rd_data_1, out.rd_data_2, out.rd_data_3, out.rd_data_4};
  const register_file_forwarding forward = register_file<>::forwarding(p.writes());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.read_value(p.in, p.rd_idx[i], p.writes()), alone[i]) << "port " << i + 1;
    if (!c.reset) EXPECT_EQ(f.read_forwarded(forward, p.rd_idx[i]), alone[i]) << "port " << i + 1;
  }
  return out;
}
void rising_edge(register_file<>& f, const rf_cycle& c) {
  const rf_ports p(c);
  f.rising_edge(p.in, p.writes());
}

struct RegisterFile : ::testing::Test {
  register_file<> rf;

  // Clocks one cycle with the given writes and no reset.
  void write(uint8_t idx_1, uint64_t data_1, uint8_t idx_2 = 31, uint64_t data_2 = 0) {
    rf_cycle in;
    in.wr_idx_1 = idx_1;
    in.wr_data_1 = data_1;
    in.wr_idx_2 = idx_2;
    in.wr_data_2 = data_2;
    rising_edge(rf, in);
  }
  uint64_t stored(uint8_t idx) const { return outputs(rf, {.rd_idx_1 = idx}).rd_data_1; }
  void SetUp() override {
    rf_cycle in;
    in.reset = true;
    rising_edge(rf, in);
  }
};

}  // namespace

TEST_F(RegisterFile, ReadPortsForwardTheWritesOfTheCycle) {
  write(3, 0x33, 4, 0x44);  // stored before the cycle under test
  write(7, 0x77);

  struct read_case {
    uint8_t wr_idx_1;
    uint64_t wr_data_1;
    uint8_t wr_idx_2;
    uint64_t wr_data_2;
    uint8_t rd_idx;
    uint64_t expect;  // same cycle; also what the register holds after the edge
  };
  const read_case cases[] = {
      {5, 0x5555, 31, 0xdead, 5, 0x5555},  // port 1 forwards, idle port 2 carries data
      {5, 0x5555, 6, 0x6666, 5, 0x5555},   // port 1 with port 2 on another register
      {5, 0x5555, 6, 0x6666, 6, 0x6666},   // port 2 forwards
      {7, 0x1111, 7, 0x2222, 7, 0x2222},   // both on one register: port 2 wins
      {31, 0xffff, 31, 0xeeee, 31, 0},     // index 31 writes and forwards nothing
      {31, 0xffff, 31, 0xeeee, 3, 0x33},   // both idle: stored value
      {0, 0x1234, 31, 0, 0, 0x1234},       // register 0 is an ordinary register
      {4, 0x4444, 31, 0, 3, 0x33},         // a write elsewhere leaves a read alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "read r" << int(c.rd_idx) << " writes r" << int(c.wr_idx_1) << ", r" << int(c.wr_idx_2));
    register_file<> f = rf;  // each case from the same stored state
    rf_cycle in;
    in.wr_idx_1 = c.wr_idx_1;
    in.wr_data_1 = c.wr_data_1;
    in.wr_idx_2 = c.wr_idx_2;
    in.wr_data_2 = c.wr_data_2;
    in.rd_idx_1 = c.rd_idx;
    in.rd_idx_2 = c.rd_idx;  // two ports with one index read the same value
    in.rd_idx_3 = c.rd_idx;
    in.rd_idx_4 = c.rd_idx;
    const register_file_outputs out = outputs(f, in);
    EXPECT_EQ(out.rd_data_1, c.expect);
    EXPECT_EQ(out.rd_data_2, c.expect);
    EXPECT_EQ(out.rd_data_3, c.expect);
    EXPECT_EQ(out.rd_data_4, c.expect);
    rising_edge(f, in);
    EXPECT_EQ(outputs(f, {.rd_idx_1 = c.rd_idx}).rd_data_1, c.expect);
  }
}

TEST_F(RegisterFile, FourPortsReadIndependently) {
  write(1, 10, 2, 20);
  rf_cycle in;
  in.rd_idx_1 = 1;
  in.rd_idx_2 = 2;
  in.rd_idx_3 = 31;
  in.rd_idx_4 = 9;
  in.wr_idx_1 = 9;
  in.wr_data_1 = 90;
  const register_file_outputs out = outputs(rf, in);
  EXPECT_EQ(out.rd_data_1, 10u);
  EXPECT_EQ(out.rd_data_2, 20u);
  EXPECT_EQ(out.rd_data_3, 0u);
  EXPECT_EQ(out.rd_data_4, 90u);
}

TEST_F(RegisterFile, WithoutWritesEachPortReadsItsOwnStoredRegister) {
  write(1, 10, 2, 20);
  write(3, 30, 4, 40);
  const register_file_outputs out =
      outputs(rf, {.rd_idx_1 = 4, .rd_idx_2 = 31, .rd_idx_3 = 2, .rd_idx_4 = 3});
  EXPECT_EQ(out, (register_file_outputs{40, 0, 20, 30}));
}

TEST_F(RegisterFile, TwoWritesLandAtOneEdgeAndPersist) {
  write(3, 0x3, 4, 0x4);
  write(31, 0, 31, 0);
  EXPECT_EQ(stored(3), 0x3u);
  EXPECT_EQ(stored(4), 0x4u);
  EXPECT_EQ(stored(31), 0u);
  write(31, ~0ull, 31, ~0ull);  // register 31 is never written
  EXPECT_EQ(stored(31), 0u);
}

TEST_F(RegisterFile, ResetReadsZeroAndClearsEveryRegister) {
  write(5, 0x55, 6, 0x66);
  rf_cycle in;
  in.reset = true;
  in.rd_idx_1 = 5;
  in.rd_idx_2 = 7;
  in.wr_idx_1 = 7;  // a write during reset is neither forwarded nor stored
  in.wr_data_1 = 0x77;
  const register_file_outputs out = outputs(rf, in);
  EXPECT_EQ(out.rd_data_1, 0u);
  EXPECT_EQ(out.rd_data_2, 0u);
  rising_edge(rf, in);
  for (uint8_t r = 0; r < 32; ++r) EXPECT_EQ(stored(r), 0u) << "r" << int(r);
}

// The edge the core runs stores through both ports without their enables
// and sets register 31 back to 0; on random traffic (write indices with
// their upper bits set, idle ports carrying data, resets) it must leave every
// register as the plain edge does, and every read port show the same.
TEST(RegisterFileEdges, HardwiredEdgeMatchesThePlainEdge) {
  std::mt19937 rng(20270102);
  register_file<> plain, fast;
  auto pick_index = [&] {
    const uint8_t r = static_cast<uint8_t>(rng());
    return rng() % 4 == 0 ? static_cast<uint8_t>(r | 31) : r;  // often an idle port
  };
  for (int cycle = 0; cycle < 20000; ++cycle) {
    rf_cycle in;
    in.reset = rng() % 64 == 0;
    in.wr_idx_1 = pick_index();
    in.wr_data_1 = (uint64_t{rng()} << 32) | rng();
    in.wr_idx_2 = rng() % 8 == 0 ? in.wr_idx_1 : pick_index();
    in.wr_data_2 = (uint64_t{rng()} << 32) | rng();
    in.rd_idx_1 = static_cast<uint8_t>(rng());
    in.rd_idx_2 = in.wr_idx_1;
    in.rd_idx_3 = in.wr_idx_2;
    in.rd_idx_4 = 31;
    ASSERT_EQ(outputs(fast, in), outputs(plain, in)) << "cycle " << cycle;
    const rf_ports p(in);
    plain.rising_edge(p.in, p.writes());
    fast.rising_edge_hardwired(p.in, p.writes());
    for (uint8_t r = 0; r < 32; ++r)
      ASSERT_EQ(outputs(fast, {.rd_idx_1 = r}).rd_data_1, outputs(plain, {.rd_idx_1 = r}).rd_data_1)
          << "cycle " << cycle << " r" << int(r);
  }
}
