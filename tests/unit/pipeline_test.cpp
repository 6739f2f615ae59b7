// Top level of the out-of-order core, driven cycle by cycle through short
// assembled programs, with the rules the whole-program tests do not pin down:
// what each stage-register group does on reset, flush and stall, the packets
// and lanes of reset and flush cycles, halting, and the sharing of the bus.
//
// Most tests run a build whose load/store queue is a scripted double, so that
// a test can raise the queue's full, fetch-stall and empty signals and put a
// request of its own on the bus in any cycle.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pipeline.h"
#include "testbench/testbench.h"
#include "tests/support/golden_trace.h"
#include "tests/support/settle_checker.h"
#include "tests/support/tools_support.h"

namespace coresim::ooo {

// The reference sizes with another queue size, so that this build can have a
// queue of its own.
constexpr core_config scripted_lsq_config{.lsq_entries = 8};

// What the scripted queue shows, set by the tests.
struct lsq_script {
  LSQ_request request{};
  LSQ_outputs outputs{};
  // A store at the head waiting for memory: the fetch stall is 1 in every
  // cycle in which memory does not accept, as the real queue makes it.
  bool store_waiting = false;
  // What the queue took at the last rising edge.
  LSQ_inputs last_edge{};
  std::array<ex_mem_lane, 2> last_exec{};
};
inline lsq_script script;

template <>
class LSQ<scripted_lsq_config> {
 public:
  LSQ_request lsq_mem_request(const LSQ_head_inputs&) const { return script.request; }
  LSQ_outputs outputs(const LSQ_head_inputs& in, const LSQ_request&) const {
    LSQ_outputs o = script.outputs;
    if (script.store_waiting) o.lsq_fetch_stall = in.mem.mem_response == 0;
    return o;
  }
  // Never keeps a settled request: the script may change at any time.
  static bool keeps_settled(const LSQ_request&) { return false; }
  static bool load_returns(const mem_reply&) { return false; }
  bool held() const { return false; }
  void rising_edge_changing(const LSQ_inputs& in, const LSQ_exec_lanes& x, const LSQ_request&) {
    script.last_edge = in;
    script.last_exec = {x.exec_1, x.exec_2};
  }
};

}  // namespace coresim::ooo

namespace {

using namespace coresim;
using namespace coresim::ooo;
namespace fs = std::filesystem;
namespace tl = coresim::test;

// The core under the real test bench (every settle done twice and compared),
// stepped one trace line at a time; the program's outputs go to a scratch
// directory.
template <core_config C>
class rig {
 public:
  using nets = typename pipeline<C>::nets;
  using bench = testbench<tl::settle_checker<pipeline<C>>>;

  rig() : out_(std::fopen((dir_ / "stdout.txt").c_str(), "w")) {}
  ~rig() {
    tb_.close_files();
    std::fclose(out_);
  }
  rig(const rig&) = delete;
  rig& operator=(const rig&) = delete;

  // Assembles `source` (a whole program file) or `body` (the lines after the
  // usual prologue) and runs the reset sequence and cycle 0 up to its trace.
  void start_source(const fs::path& source) {
    const auto as = tl::assemble(tl::source_root(), source, dir_ / "program.mem");
    ASSERT_EQ(as.exit_code, 0) << as.err;
    image_ = tl::read_image(dir_ / "program.mem");
    step();
  }
  void start(const std::string& body) {
    tl::write_file(dir_ / "p.s", tl::program_prologue + body);
    start_source(dir_ / "p.s");
  }
  // The rising edge that ends this cycle, then the next cycle up to its
  // trace (nothing once the run has ended at its report).
  const nets& step() {
    ended_ = tb_.step().ended;
    expect_settled();
    return n();
  }
  // The cycle settled again, after a change of the scripted queue's outputs.
  void settle() {
    tb_.processor().settle(false, tb_.memory().reply());
    expect_settled();
  }
  // A cycle with reset high, by hand in the bench's order (the bench raises
  // reset only before a run): the settle, the rising edge, the falling edge.
  void settle_in_reset() {
    tb_.processor().settle(true, tb_.memory().reply());
    expect_settled();
  }
  void step_in_reset() {
    tb_.processor().rising_edge();
    tb_.processor().settle_request(true, tb_.memory().reply());
    tb_.memory().falling_edge(tb_.processor().bus_request());
    settle_in_reset();
  }

  bench& tb() { return tb_; }
  const pipeline<C>& core() const { return tb_.processor().core(); }
  const nets& n() const { return core().settled(); }
  const pipeline_trace_ports& ports() const { return n().ports; }
  typename bench::memory_type& memory() { return tb_.memory(); }
  const tl::memory_image& image() const { return image_; }
  bool ended() const { return ended_; }

 private:
  void expect_settled() {
    EXPECT_EQ(tb_.processor().mismatches(), 0u)
        << "a net was read before it was settled, or the request differs from the full settle's";
    EXPECT_EQ(n().lsq_in.head.mem, tb_.memory().reply()) << "the queue sees the memory's reply unchanged";
  }

  tl::temp_dir dir_{"coresim-pipeline"};
  std::FILE* out_;
  bench tb_{{.program = (dir_ / "program.mem").string(),
             .pipeline = (dir_ / "pipeline.out").string(),
             .writeback = (dir_ / "writeback.out").string(),
             .out = out_,
             .err = stderr}};
  tl::memory_image image_{};
  bool ended_ = false;
};

// ------------------------------------------------------------ observation
// The decode-to-dispatch fields of one slot, as its dispatch packet shows them
// (outside reset and flush cycles) or as they load from decode and fetch.
struct ff_view {
  instruction inst{};
  uint8_t dest_reg = 0;
  bool valid = false;
  bool operator==(const ff_view&) const = default;
};
ff_view view_of(const dispatch_packet& d) { return {d.inst, d.dest_reg, d.valid}; }
ff_view view_of(const decoded_inst& d) { return {d.inst, d.dest_reg_idx, d.valid_inst}; }
trace_column column_of(const issue_port& p) { return {p.inst.IR, p.inst.NPC, p.valid}; }

// The rename map's read indices, which the core takes from the ff_ registers.
struct mt_registers {
  uint8_t mt_inst1_rega = 0, mt_inst1_regb = 0, mt_inst1_dest = 0;
  uint8_t mt_inst2_rega = 0, mt_inst2_regb = 0, mt_inst2_dest = 0;
  bool operator==(const mt_registers&) const = default;
};

// The stage registers as far as the nets show them: ff_ and ex_ through the
// trace columns (and ff_ through the dispatch packets), mt_ through the ff_
// registers' index fields, which the rename map reads, reg_ through the
// register file's read indices, cm_ through the completion buses.
struct stage_registers {
  std::array<trace_column, 4> columns{};
  std::array<ff_view, 2> ff{};
  mt_registers mt{};
  reg_registers reg{};
  std::array<cdb_packet, 2> cm{};
  bool halted = false;
  // What the station's issue ports drive into ex_ at the edge.
  std::array<trace_column, 2> issue{};
  bool operator==(const stage_registers&) const = default;
};

template <core_config C>
stage_registers observe(const pipeline<C>& core) {
  const auto& n = core.settled();
  stage_registers s;
  s.columns = n.ports.trace_columns;
  s.ff = {view_of(core.dispatch_packet_1()), view_of(core.dispatch_packet_2())};
  const decoded_inst& ff_1 = core.ff_slot_1();
  const decoded_inst& ff_2 = core.ff_slot_2();
  s.mt = {ff_1.rega_idx, ff_1.regb_idx, ff_1.dest_reg_idx, ff_2.rega_idx, ff_2.regb_idx, ff_2.dest_reg_idx};
  const reg_registers& reg = core.reg_indices();
  s.reg = {reg.reg_inst1_rega, reg.reg_inst1_regb, reg.reg_inst2_rega, reg.reg_inst2_regb};
  s.cm = {n.cdb.cdb_1, n.cdb.cdb_2};
  s.halted = core.is_halted();
  s.issue = {column_of(core.issue_port_1()), column_of(core.issue_port_2())};
  return s;
}

// The inputs of a settled cycle that modules read in place rather than from
// a net: the station's dispatch packets, the fetch packet and the decoded
// slots.
struct read_in_place {
  std::array<dispatch_packet, 2> rs;
  std::array<fetch_slot, 2> fetch;
  std::array<decoded_inst, 2> decoded;
};
template <core_config C>
read_in_place read_in_place_of(const pipeline<C>& core) {
  return {{core.dispatch_packet_1(), core.dispatch_packet_2()},
          {core.fetch_packet_1(), core.fetch_packet_2()},
          {core.decoded_1(), core.decoded_2()}};
}

// What the stage registers hold after the edge that ends the cycle `b`, in
// which they held `was`: each group clears, holds or loads as a whole (the
// two ex_ ports each on its own).
template <core_config C>
stage_registers next_registers(const typename pipeline<C>::nets& b, const read_in_place& in,
                               const stage_registers& was) {
  const bool clear = b.reset || b.flush;
  const bool hold = b.frontend_stall;
  const decoded_inst& d1 = in.decoded[0];
  const decoded_inst& d2 = in.decoded[1];
  stage_registers s;
  if (!clear) {
    const fetch_slot& f1 = in.fetch[0];
    const fetch_slot& f2 = in.fetch[1];
    s.columns[0] = hold ? was.columns[0] : trace_column{f1.IR, f1.NPC, d1.valid_inst};
    s.columns[1] = hold ? was.columns[1] : trace_column{f2.IR, f2.NPC, d2.valid_inst};
    s.ff = hold ? was.ff : std::array<ff_view, 2>{view_of(d1), view_of(d2)};
    s.mt = hold ? was.mt : mt_registers{d1.rega_idx, d1.regb_idx, d1.dest_reg_idx,
                                        d2.rega_idx, d2.regb_idx, d2.dest_reg_idx};
    s.columns[2] = b.ex.issue_stall_1 ? was.columns[2] : was.issue[0];
    s.columns[3] = b.ex.issue_stall_2 ? was.columns[3] : was.issue[1];
    {
      const cm_stage_outputs buses =
          cm_stage<C>{}.outputs({.cm_1 = b.ex.result_lane_1, .cm_2 = b.ex.result_lane_2});
      s.cm = {buses.cdb_1, buses.cdb_2};
    }
  } else {
    {
      const cm_stage_outputs buses = cm_stage<C>{}.outputs({});
      s.cm = {buses.cdb_1, buses.cdb_2};
    }
  }
  if (!b.reset) s.reg = hold ? was.reg : reg_registers{d1.rega_idx, d1.regb_idx, d2.rega_idx, d2.regb_idx};
  s.halted = !b.reset && b.halted_next;
  return s;
}

// Group by group, so that a failure names the group. The ff_ fields beyond
// the trace columns show only outside reset and flush cycles.
void expect_registers(const stage_registers& got, bool ff_seen, const stage_registers& want) {
  static constexpr const char* columns[4] = {"ff_ slot 1", "ff_ slot 2", "ex_ port 1", "ex_ port 2"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got.columns[i].IR, want.columns[i].IR) << columns[i];
    EXPECT_EQ(got.columns[i].NPC, want.columns[i].NPC) << columns[i];
    EXPECT_EQ(got.columns[i].valid, want.columns[i].valid) << columns[i];
  }
  if (ff_seen) {
    EXPECT_TRUE(got.ff[0] == want.ff[0]) << "ff_ slot 1 fields";
    EXPECT_TRUE(got.ff[1] == want.ff[1]) << "ff_ slot 2 fields";
  }
  EXPECT_TRUE(got.mt == want.mt) << "mt_";
  EXPECT_TRUE(got.reg == want.reg) << "reg_";
  EXPECT_TRUE(got.cm[0] == want.cm[0]) << "cm_ lane 1";
  EXPECT_TRUE(got.cm[1] == want.cm[1]) << "cm_ lane 2";
  EXPECT_EQ(got.halted, want.halted) << "halted";
}

template <core_config C>
void expect_registers(const pipeline<C>& core, const stage_registers& want) {
  expect_registers(observe(core), !core.settled().reset && !core.settled().flush, want);
  // An ex_ register marked empty holds the empty slot whole, so that an
  // issue with no grant may leave it as it is.
  const ex_stage_inputs& ex = core.ex_registers();
  if (ex.ex_1_empty) EXPECT_TRUE(ex.ex_1 == issue_port{}) << "ex_ port 1 marked empty";
  if (ex.ex_2_empty) EXPECT_TRUE(ex.ex_2 == issue_port{}) << "ex_ port 2 marked empty";
}

// The rules of one settled cycle that tie the packets and lanes to the
// registers and to each other.
template <core_config C>
void expect_cycle_rules(const typename pipeline<C>::nets& n, bool halted, const read_in_place& in) {
  const auto& rs = in.rs;
  const bool clear = n.reset || n.flush;
  const auto& q = n.lsq_in.head;
  const auto& lanes = n.lsq_in.lane;
  EXPECT_EQ(n.flush, n.retire.slot_1.payload.mispredict || n.retire.slot_2.payload.mispredict);
  EXPECT_EQ(n.frontend_stall, !n.rs_out.rs_two_free || n.rob_full || halted || n.lsq.lsq_full);
  EXPECT_EQ(n.fetch_stall, n.frontend_stall || n.lsq.lsq_fetch_stall);
  EXPECT_EQ(n.reset_or_halted, n.reset || halted);
  EXPECT_EQ(n.flush_or_halted, n.flush || halted);
  EXPECT_EQ(n.reset_flush_or_halted, n.reset || n.flush || halted);
  EXPECT_EQ(n.rf_in.reset, n.reset) << "the committed registers survive flush and halt";
  EXPECT_EQ(n.mt_in.reset, n.reset_flush_or_halted);
  EXPECT_EQ(q.reset, n.reset);
  EXPECT_EQ(q.lsq_squash, n.flush || halted);
  if (clear) {
    EXPECT_EQ(in.fetch[0], fetch_slot{});
    EXPECT_EQ(in.fetch[1], fetch_slot{});
    EXPECT_EQ(in.fetch[0].IR, NOP_WORD);
    EXPECT_EQ(n.rob_in.dispatch.dispatch_1, rob_dispatch_packet{});
    EXPECT_EQ(n.rob_in.dispatch.dispatch_2, rob_dispatch_packet{});
    EXPECT_EQ(rs[0], dispatch_packet{});
    EXPECT_EQ(rs[1], dispatch_packet{});
    EXPECT_FALSE(lanes.dispatch[0].valid);
    EXPECT_FALSE(lanes.dispatch[1].valid);
    EXPECT_EQ(q.retire[0].tag, 0x00);
    EXPECT_EQ(q.retire[1].tag, 0x00);
    // The queue reads the execute lanes unmasked: a flush squashes it and a
    // reset resets it, and neither takes anything from them.
    EXPECT_TRUE(q.lsq_squash || q.reset);
  } else {
    EXPECT_EQ(in.fetch[0], n.if_slot_1);
    EXPECT_EQ(in.fetch[1], n.if_slot_2);
    EXPECT_EQ(q.retire[0].tag, n.retire.slot_1.retire_tag);
    EXPECT_EQ(q.retire[1].tag, n.retire.slot_2.retire_tag);
  }
  EXPECT_EQ(n.ports.trace_fetch_IR_1, in.fetch[0].IR);
  EXPECT_EQ(n.ports.trace_fetch_IR_2, in.fetch[1].IR);

  // One dispatch valid per slot, the same for all three consumers and for the
  // rename map; the tags follow it.
  const bool go_1 = !clear && !n.frontend_stall && n.ports.trace_columns[0].valid;
  const bool go_2 = !clear && !n.frontend_stall && n.ports.trace_columns[1].valid;
  const rob_tag t1 = n.dispatch_tags.dispatch_tag_1, t2 = n.dispatch_tags.dispatch_tag_2;
  EXPECT_EQ(rs[0].valid && !n.frontend_stall, go_1);
  EXPECT_EQ(rs[1].valid && !n.frontend_stall, go_2);
  EXPECT_EQ(n.rob_in.dispatch.dispatch_1.valid && !n.frontend_stall, go_1);
  EXPECT_EQ(n.rob_in.dispatch.dispatch_2.valid && !n.frontend_stall, go_2);
  EXPECT_EQ(lanes.dispatch[0].valid, go_1);
  EXPECT_EQ(lanes.dispatch[1].valid, go_2);
  EXPECT_EQ(n.dispatch_valid_1, go_1);  // the rename map's
  EXPECT_EQ(n.dispatch_valid_2, go_2);
  if (!go_1 && !go_2) {
    EXPECT_EQ(t1, NO_TAG);
    EXPECT_EQ(t2, NO_TAG);
  } else {
    EXPECT_NE(t1, NO_TAG);
    EXPECT_EQ(t2, go_1 && go_2 ? (t1 + 1) % C.rob_entries : t1);
  }
  if (!clear) {
    EXPECT_EQ(rs[0].dest_tag, t1);
    EXPECT_EQ(rs[1].dest_tag, t2);
  }
  // The queue reads a lane's tag and kind only while the lane is valid: in
  // a cycle in which neither slot dispatches they may hold older ones.
  if (go_1 || go_2) {
    EXPECT_EQ(lanes.dispatch[0].tag, t1);
    EXPECT_EQ(lanes.dispatch[1].tag, t2);
  }
}

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override { script = {}; }
  void TearDown() override { script = {}; }
};

// ------------------------------------------------------------------ tests

// A program with many mispredicted branches and multiplies, with the queue's
// full and fetch-stall signals raised in a fixed pattern of cycles: every
// edge follows the register rules and every cycle the packet rules; the
// results are those of the program, the halt waits for the queue to drain,
// and a reset clears everything, `halted` included.
TEST_F(Pipeline, EveryEdgeFollowsTheRegisterRulesThroughStallsFlushesAndHalt) {
  using core_type = pipeline<scripted_lsq_config>;
  rig<scripted_lsq_config> r;
  // During reset too, the rules hold: the nets before each rising edge of the
  // bench's reset sequence, and the registers after it.
  struct edge_view {
    core_type::nets before;
    stage_registers was;
    read_in_place in;
  };
  std::vector<edge_view> edges;
  r.tb().processor().before_rising_edge = [&](const core_type& core) {
    edges.push_back({core.settled(), observe(core), read_in_place_of(core)});
  };
  r.start_source(tl::source_root() / "programs" / "mispredict.s");
  r.tb().processor().before_rising_edge = nullptr;
  ASSERT_EQ(edges.size(), 14u);
  for (std::size_t k = 0; k < edges.size(); ++k) {
    SCOPED_TRACE("reset edge " + std::to_string(k + 1));
    const edge_view& e = edges[k];
    EXPECT_TRUE(e.before.reset);
    expect_cycle_rules<scripted_lsq_config>(e.before, e.was.halted, e.in);
    EXPECT_EQ(e.before.ports.pipeline_retire_count, 0);
    const stage_registers want = next_registers<scripted_lsq_config>(e.before, e.in, e.was);
    if (k + 1 < edges.size()) {
      expect_registers(edges[k + 1].was, false, want);
    } else {
      expect_registers(r.core(), want);  // cycle 0, reset released
    }
  }
  // The queue holds committed stores throughout, so that the halt waits for it.
  script.outputs.lsq_empty = false;
  // Situations the run must contain for the rules to have been tried.
  int flush_with_fetch = 0, flush_with_results = 0, flush_with_stall = 0, fetch_stall_only = 0,
      one_port_held = 0, lone_slot_2 = 0, stalled_pair = 0, flushes = 0, flush_with_issue_stall = 0;
  int cycle = 0;
  for (; cycle < 5000 && !r.core().is_halted(); ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    // In every other flush cycle a returning load takes execute lane 2, so
    // that port 2 is stalled as the flush clears it. Nothing of it survives
    // the flush.
    if (r.n().flush && ++flushes % 2 == 0) {
      script.outputs.load_result = {.valid = true, .tag = 0x05, .value = 0x5a5a};
      r.settle();
      EXPECT_TRUE(r.n().ex.issue_stall_2);
      flush_with_issue_stall += r.n().ports.trace_columns[3].valid;
    }
    const auto& n = r.n();
    expect_cycle_rules<scripted_lsq_config>(n, false, read_in_place_of(r.core()));
    EXPECT_EQ(n.ports.pipeline_error_status, 0);
    flush_with_fetch += n.flush && (n.if_slot_1.fetch_valid || n.if_slot_2.fetch_valid);
    flush_with_results += n.flush && (n.ex.result_lane_1.valid || n.ex.result_lane_2.valid);
    flush_with_stall += n.flush && n.frontend_stall && n.rs_out.rs_two_free && !n.rob_full;
    fetch_stall_only += n.fetch_stall && !n.frontend_stall && !n.flush;
    one_port_held += !n.flush && n.ex.issue_stall_1 != n.ex.issue_stall_2 &&
                     n.ports.trace_columns[n.ex.issue_stall_1 ? 2 : 3].valid;
    lone_slot_2 += n.dispatch_valid_2 && !n.dispatch_valid_1;
    stalled_pair += n.frontend_stall && n.ports.trace_columns[0].valid && n.ports.trace_columns[1].valid;

    const auto before = n;
    const read_in_place before_in = read_in_place_of(r.core());
    const stage_registers was = observe(r.core());
    script.outputs.lsq_full = cycle % 11 >= 3 && cycle % 11 <= 5;
    script.outputs.lsq_fetch_stall = cycle % 7 == 2;
    script.outputs.load_result = {};
    r.step();
    expect_registers(r.core(), next_registers<scripted_lsq_config>(before, before_in, was));
    EXPECT_TRUE(script.last_edge == before.lsq_in) << "the queue's lanes at the edge";
    EXPECT_EQ(script.last_exec[0], before.ex.ex_mem_lane_1) << "the queue's execute lanes at the edge";
    EXPECT_EQ(script.last_exec[1], before.ex.ex_mem_lane_2) << "the queue's execute lanes at the edge";
  }
  ASSERT_TRUE(r.core().is_halted()) << "no HALT retired";
  EXPECT_GT(flush_with_fetch, 0);
  EXPECT_GT(flush_with_results, 0);
  EXPECT_GT(flush_with_stall, 0);
  EXPECT_GT(flush_with_issue_stall, 0);
  EXPECT_GT(fetch_stall_only, 0);
  EXPECT_GT(one_port_held, 0);
  EXPECT_GT(lone_slot_2, 0);
  EXPECT_GT(stalled_pair, 0);
  // The program's results (see programs/mispredict.s).
  EXPECT_EQ(r.core().architectural_register(1), 32u);
  EXPECT_EQ(r.core().architectural_register(3), 0x414u);
  EXPECT_EQ(r.core().architectural_register(5), 32u);
  EXPECT_EQ(r.core().architectural_register(13), 0xf81u);

  // Halted with committed stores still queued: the front end is held and
  // the fetch unit in reset, the queue squashes every cycle, and the status
  // stays 0 until the queue is empty.
  script = {};
  script.outputs.lsq_empty = false;
  for (int k = 0; k < 5; ++k) {
    const auto before = r.n();
    const read_in_place before_in = read_in_place_of(r.core());
    const stage_registers was = observe(r.core());
    r.step();
    const auto& n = r.n();
    expect_registers(r.core(), next_registers<scripted_lsq_config>(before, before_in, was));
    expect_cycle_rules<scripted_lsq_config>(n, true, read_in_place_of(r.core()));
    EXPECT_TRUE(n.frontend_stall);
    EXPECT_TRUE(n.reset_or_halted && n.flush_or_halted && n.reset_flush_or_halted);
    EXPECT_FALSE(n.lsq_in.head.reset) << "committed stores must survive the halt";
    EXPECT_FALSE(n.if_slot_1.fetch_valid || n.if_slot_2.fetch_valid);
    EXPECT_EQ(n.fetch_address, 0u) << "the fetch unit is held in reset";
    EXPECT_EQ(was.columns[0], n.ports.trace_columns[0]);
    EXPECT_EQ(n.ports.pipeline_error_status, 0);
    EXPECT_EQ(n.ports.pipeline_retire_count, 0);
  }
  script.outputs.lsq_empty = true;
  r.settle();
  EXPECT_EQ(r.ports().pipeline_error_status, 2);
  EXPECT_FALSE(r.ended());
  r.step();
  EXPECT_EQ(r.ports().pipeline_error_status, 2) << "halted is sticky";
  EXPECT_TRUE(r.ended()) << "the bench ends the run at status 2";

  // Reset clears halted and every stage register at its first edge.
  r.settle_in_reset();
  EXPECT_EQ(r.ports().pipeline_error_status, 2) << "status follows halted, which is a register";
  const auto before = r.n();
  const read_in_place before_in = read_in_place_of(r.core());
  const stage_registers was = observe(r.core());
  r.step_in_reset();
  expect_registers(r.core(), next_registers<scripted_lsq_config>(before, before_in, was));
  EXPECT_FALSE(r.core().is_halted());
  EXPECT_EQ(r.ports().pipeline_error_status, 0);
  EXPECT_EQ(observe(r.core()).columns, (std::array<trace_column, 4>{}));
}

// lda, a dependent addq and HALT.
const char* const short_program =
    "\tlda\t$1, 5($31)\n"
    "\taddq\t$1, 3, $2\n"
    "\tcall_pal 0x555\n";

// The queue owns the bus whenever it requests; the cache then sees no
// response, asks again, and gets the bus back when the queue is idle. The
// store data is always the queue's; returning lines reach both requesters.
TEST_F(Pipeline, TheQueueHasPriorityOnTheBus) {
  rig<scripted_lsq_config> r;
  r.start(short_program);  // cycle 0: PC 0 misses; the cache asks from cycle 1 on
  const tl::memory_image& image = r.image();
  int returns = 0;
  auto step = [&]() -> const auto& {
    const auto& n = r.step();
    returns += n.lsq_in.head.mem.mem_load_tag != 0;
    return n;
  };

  struct request_case {
    uint64_t addr;
    bool accepted;
  };
  // Two loads that memory accepts, one it refuses (address out of range).
  for (const request_case& c :
       {request_case{0x2000, true}, request_case{0x2008, true}, request_case{0x10000, false}}) {
    SCOPED_TRACE(c.addr);
    script.request = {BUS_LOAD, c.addr, 0xabcd};
    const auto& n = step();
    EXPECT_FALSE(n.icache_bus_grant);
    EXPECT_EQ(n.icache_req.icache_mem_command, BUS_LOAD) << "the cache asks for its line";
    EXPECT_EQ(n.bus, (mem_request{BUS_LOAD, c.addr, 0xabcd}));
    EXPECT_EQ(n.lsq_in.head.mem.mem_response != 0, c.accepted);
    EXPECT_EQ(n.icache_in.reply.icache_mem_response, 0) << "the cache never sees the queue's answer";
  }
  // The queue idle, with store data of its own: the cache's request goes out
  // and its answer reaches the cache.
  script.request = {BUS_IDLE, 0x2000, 0x77};
  uint8_t cache_tag = 0;
  {
    const auto& n = step();
    EXPECT_TRUE(n.icache_bus_grant);
    EXPECT_EQ(n.bus, (mem_request{BUS_LOAD, 0x0, 0x77}));
    EXPECT_NE(n.lsq_in.head.mem.mem_response, 0);
    EXPECT_EQ(n.icache_in.reply.icache_mem_response, n.lsq_in.head.mem.mem_response);
    cache_tag = n.lsq_in.head.mem.mem_response;
  }
  // A queue store reaches memory with the queue's data.
  script.request = {BUS_STORE, 0x3000, 0x1122334455667788};
  step();
  EXPECT_EQ(r.memory().unified_memory[0x3000 / 8], 0x1122334455667788u);
  script.request = {};
  // The queue's two lines return before the cache's; the cache fills only
  // from its own tag and then fetches the program.
  for (int k = 0; k < 10 && !r.n().if_slot_1.fetch_valid; ++k) {
    const auto& n = step();
    EXPECT_EQ(n.icache_req.icache_mem_command, BUS_IDLE) << "the cache's request was taken";
    EXPECT_EQ(n.cache_in.write.wr_en, n.lsq_in.head.mem.mem_load_tag == cache_tag);
  }
  EXPECT_EQ(returns, 3);
  ASSERT_TRUE(r.n().if_slot_1.fetch_valid);
  EXPECT_EQ(r.core().fetch_packet_1().IR, static_cast<uint32_t>(image[0]));
  // Both idle: the bus is idle with the cache's line address.
  EXPECT_EQ(r.n().bus, (mem_request{BUS_IDLE, r.n().fetch_address, 0}));
}

// The queue's fetch stall of a cycle depends on the memory's response of
// that same cycle (a store at the head stalls fetch until memory takes it):
// one settle after the falling edge must see this cycle's response.
TEST_F(Pipeline, TheQueuesFetchStallFollowsThisCyclesResponse) {
  rig<scripted_lsq_config> r;
  r.start(short_program);
  script.store_waiting = true;
  for (int k = 0; k < 8; ++k) {
    // Memory takes every other store: the others go to an address it refuses.
    const bool taken = k % 2 == 1;
    script.request = {BUS_STORE, taken ? 0x3000u : 0x10000u, 0x42};
    const auto& n = r.step();
    SCOPED_TRACE(k);
    EXPECT_EQ(n.lsq_in.head.mem.mem_response != 0, taken);
    EXPECT_EQ(n.lsq.lsq_fetch_stall, !taken);
    EXPECT_EQ(n.fetch_stall, !taken);
    EXPECT_FALSE(n.if_slot_1.fetch_valid || n.if_slot_2.fetch_valid);
    r.settle();
  }
}

// The flush, the next halted bit and the fetch stage's outcomes settle to
// their quiet values when neither retiring payload carries a branch outcome:
// result BR_NONE and mispredict bit 0 in both. The test reads the two
// fields a word at a time, so the fields beside them (the pattern index, the
// PCs) and the payload's padding, here all ones, must not count.
TEST(NoBranchOutcome, OnlyTheResultsAndMispredictBitsCount) {
  struct payload_case {
    const char* what;
    uint8_t result_a, result_b;
    bool mispredict_a, mispredict_b;
    bool quiet;
  };
  const payload_case cases[] = {
      {"neither", BR_NONE, BR_NONE, false, false, true},
      {"a taken", BR_TAKEN, BR_NONE, false, false, false},
      {"b not taken", BR_NONE, BR_NOT_TAKEN, false, false, false},
      {"b halts", BR_NONE, BR_HALT, false, false, false},
      {"a mispredicted", BR_NONE, BR_NONE, true, false, false},
      {"b mispredicted", BR_NONE, BR_NONE, false, true, false},
  };
  for (const payload_case& c : cases) {
    completion_payload a, b;
    std::memset(static_cast<void*>(&a), 0xff, sizeof a);
    std::memset(static_cast<void*>(&b), 0xff, sizeof b);
    a.branch_result = c.result_a;
    b.branch_result = c.result_b;
    a.mispredict = c.mispredict_a;
    b.mispredict = c.mispredict_b;
    EXPECT_EQ(no_branch_outcome(a, b), c.quiet) << c.what;
    EXPECT_EQ(no_branch_outcome(b, a), c.quiet) << c.what;
  }
}

}  // namespace
