#include "core/if_stage.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <random>
#include <vector>

using namespace coresim;
using namespace coresim::ooo;

namespace {

// The two halves differ, so a slot that took the wrong half of the line would show in its IR.
constexpr uint64_t LINE = 0x1111222233334444ull;  // IR_2 = 0x11112222, IR_1 = 0x33334444
constexpr branch_kind NONE{};
constexpr branch_kind COND{.cond_branch = true};
constexpr branch_kind UNCOND{.uncond_branch = true};

// Builds a resolution whose purpose is to move the PC. Both table indexes are 0: with BR_NONE
// nothing is trained, and where a case uses a real outcome the edge that takes it is the last one
// of that case, after which only the PC is checked.
branch_resolution redirect(uint8_t result, uint64_t target, uint64_t fall_through) {
  return {.branch_result = result,
          .target = target,
          .fall_through_pc = fall_through,
          .btb_index = 0,
          .pht_index = 0,
          .redirect = true};
}

// Brings a fetch stage out of reset to PC `pc`, with the pattern bits and
// target-buffer entries that its two slots will read set through the
// resolution inputs. With bit 2 of pc set both slots read one entry.
template <core_config C>
if_stage<C> prepared(uint64_t pc, bool pattern_1, bool pattern_2, uint64_t target_1, uint64_t target_2) {
  using stage = if_stage<C>;
  stage f;
  f.rising_edge({.fetch = {.reset = true}});
  // Train with fetch held by a miss; both outcomes shift into the history.
  const uint8_t ghr = static_cast<uint8_t>((pattern_1 << 1) | pattern_2);
  const uint64_t npc_1 = pc + 4;
  const uint64_t npc_2 = (pc & 4) ? pc + 4 : pc + 8;
  auto train = [&](bool taken, uint64_t target, uint64_t npc) {
    const uint16_t idx = stage::pc_index_of(npc);
    return branch_resolution{.branch_result = taken ? BR_TAKEN : BR_NOT_TAKEN,
                             .target = target,
                             .fall_through_pc = npc,
                             .btb_index = idx,
                             .pht_index = static_cast<uint8_t>(idx ^ ghr),
                             .redirect = false};
  };
  f.rising_edge({.fetch = {.resolution_a = train(pattern_1, target_1, npc_1),
                           .resolution_b = train(pattern_2, target_2, npc_2)}});
  // Move to pc with a redirect that trains nothing.
  f.rising_edge({.fetch = {.resolution_a = redirect(BR_NONE, 0, pc)}});
  EXPECT_EQ(f.slot_1({.fetch_line_valid = true}).NPC, pc + 4);
  return f;
}

// One row holds the state to prepare, the inputs of a single cycle and the outputs expected from
// it. The rows use designated initializers, which must follow the order of declaration, so moving
// a field means reordering the rows.
struct fetch_case {
  const char* name;
  // state
  uint64_t pc;
  // When bit 2 of pc is set both slots read one entry, so a row must give the two patterns the
  // same value.
  bool pattern_1 = false, pattern_2 = false;
  // The targets differ so that the next PC reveals which slot steered fetch.
  uint64_t target_1 = 0xa00, target_2 = 0xb00;
  // inputs
  bool reset = false, line_valid = true, stall = false;
  // The kinds are inputs: the stage does not work out from the line itself whether a slot holds a
  // branch.
  branch_kind kind_1 = NONE, kind_2 = NONE;
  branch_resolution a{}, b{};
  // outputs
  bool valid_1, valid_2;
  // The ppc values follow the pattern bit alone, while next_pc also depends on the branch kind,
  // validity and redirects, so the two can disagree.
  uint64_t ppc_1, ppc_2, next_pc;
};

}  // namespace

TEST(IfStage, SlotsPredictionsAndNextPc) {
  const std::vector<fetch_case> cases = {
      // clang-format off
      {.name = "aligned pair, no branch", .pc = 0,
       .valid_1 = true, .valid_2 = true, .ppc_1 = 4, .ppc_2 = 8, .next_pc = 8},
      {.name = "upper half: slot 1 empty, one step of 4", .pc = 4,
       .valid_1 = false, .valid_2 = true, .ppc_1 = 8, .ppc_2 = 8, .next_pc = 8},
      {.name = "slot 1 unconditional squashes slot 2 and wins over it", .pc = 0x100,
       .pattern_2 = true, .kind_1 = UNCOND, .kind_2 = COND,
       .valid_1 = true, .valid_2 = false, .ppc_1 = 0x104, .ppc_2 = 0xb00, .next_pc = 0xa00},
      {.name = "slot 1 conditional, pattern 0; slot 2 unconditional", .pc = 0x100,
       .kind_1 = COND, .kind_2 = UNCOND,
       .valid_1 = true, .valid_2 = true, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0xb00},
      {.name = "slot 1 conditional, pattern 1", .pc = 0x100, .pattern_1 = true, .kind_1 = COND,
       .valid_1 = true, .valid_2 = false, .ppc_1 = 0xa00, .ppc_2 = 0x108, .next_pc = 0xa00},
      {.name = "slot 2 conditional, pattern 1", .pc = 0x100, .pattern_2 = true, .kind_2 = COND,
       .valid_1 = true, .valid_2 = true, .ppc_1 = 0x104, .ppc_2 = 0xb00, .next_pc = 0xb00},
      {.name = "slot 2 conditional, pattern 0", .pc = 0x100, .kind_2 = COND,
       .valid_1 = true, .valid_2 = true, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0x108},
      {.name = "non-branches with pattern 1 carry the targets but do not steer", .pc = 0x100,
       .pattern_1 = true, .pattern_2 = true,
       .valid_1 = true, .valid_2 = true, .ppc_1 = 0xa00, .ppc_2 = 0xb00, .next_pc = 0x108},
      {.name = "upper half predicted taken", .pc = 0x104, .pattern_1 = true, .pattern_2 = true,
       .target_1 = 0xc00, .target_2 = 0xc00, .kind_2 = COND,
       .valid_1 = false, .valid_2 = true, .ppc_1 = 0xc00, .ppc_2 = 0xc00, .next_pc = 0xc00},
      {.name = "miss holds the PC", .pc = 0x100, .pattern_1 = true, .line_valid = false,
       .kind_1 = UNCOND,
       .valid_1 = false, .valid_2 = false, .ppc_1 = 0xa00, .ppc_2 = 0x108, .next_pc = 0x100},
      {.name = "stall holds the PC", .pc = 0x100, .stall = true, .kind_2 = UNCOND,
       .valid_1 = false, .valid_2 = false, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0x100},
      {.name = "redirect taken goes to the target", .pc = 0x100,
       .a = redirect(BR_TAKEN, 0x2000, 0x3000),
       .valid_1 = true, .valid_2 = true, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0x2000},
      {.name = "redirect not taken goes to the fall-through PC", .pc = 0x100,
       .a = redirect(BR_NOT_TAKEN, 0x2000, 0x3000),
       .valid_1 = true, .valid_2 = true, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0x3000},
      {.name = "redirect with BR_HALT goes to the fall-through PC", .pc = 0x100,
       .a = redirect(BR_HALT, 0x2000, 0x3000),
       .valid_1 = true, .valid_2 = true, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0x3000},
      {.name = "redirect with BR_NONE goes to the fall-through PC", .pc = 0x100,
       .b = redirect(BR_NONE, 0x2000, 0x3000),
       .valid_1 = true, .valid_2 = true, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0x3000},
      {.name = "both redirect: the older one decides", .pc = 0x100,
       .a = redirect(BR_NOT_TAKEN, 0x2000, 0x3000), .b = redirect(BR_TAKEN, 0x4000, 0x5000),
       .valid_1 = true, .valid_2 = true, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0x3000},
      {.name = "redirect in slot b beats a predicted-taken slot 1", .pc = 0x100,
       .kind_1 = UNCOND, .b = redirect(BR_TAKEN, 0x4000, 0x5000),
       .valid_1 = true, .valid_2 = false, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0x4000},
      {.name = "redirect during a miss", .pc = 0x100, .line_valid = false,
       .a = redirect(BR_TAKEN, 0x2000, 0x3000),
       .valid_1 = false, .valid_2 = false, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0x2000},
      {.name = "redirect during a stall", .pc = 0x104, .stall = true,
       .a = redirect(BR_NOT_TAKEN, 0x2000, 0x3004),
       .valid_1 = false, .valid_2 = false, .ppc_1 = 0x108, .ppc_2 = 0x108, .next_pc = 0x3004},
      {.name = "reset: no valid slot, PC 0 whatever the redirect", .pc = 0x100, .reset = true,
       .kind_1 = UNCOND, .a = redirect(BR_TAKEN, 0x2000, 0x3000),
       .valid_1 = false, .valid_2 = false, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0},
      {.name = "reset: slot 2 invalid without a taken slot 1 to squash it", .pc = 0x100, .reset = true,
       .valid_1 = false, .valid_2 = false, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0},
      {.name = "redirect in slot b during a miss", .pc = 0x100, .line_valid = false,
       .b = redirect(BR_TAKEN, 0x4000, 0x5000),
       .valid_1 = false, .valid_2 = false, .ppc_1 = 0x104, .ppc_2 = 0x108, .next_pc = 0x4000},
      // clang-format on
  };
  for (const fetch_case& c : cases) {
    SCOPED_TRACE(c.name);
    if_stage<reference_config> f =
        prepared<reference_config>(c.pc, c.pattern_1, c.pattern_2, c.target_1, c.target_2);
    const fetch_slot s1 = f.slot_1(
        {.reset = c.reset, .fetch_line = LINE, .fetch_line_valid = c.line_valid, .fetch_stall = c.stall});
    const fetch_slot s2 = f.slot_2(
        {.reset = c.reset, .fetch_line = LINE, .fetch_line_valid = c.line_valid, .fetch_stall = c.stall},
        c.kind_1);
    EXPECT_EQ(f.fetch_address(), c.pc & ~7ull);
    EXPECT_EQ(s1.IR, 0x33334444u);
    EXPECT_EQ(s2.IR, 0x11112222u);
    EXPECT_EQ(s1.NPC, c.pc + 4);
    EXPECT_EQ(s2.NPC, (c.pc & 4) ? c.pc + 4 : c.pc + 8);
    EXPECT_EQ(s1.fetch_valid, c.valid_1);
    EXPECT_EQ(s2.fetch_valid, c.valid_2);
    EXPECT_EQ(s1.PPC, c.ppc_1);
    EXPECT_EQ(s2.PPC, c.ppc_2);
    if (!c.reset) {
      EXPECT_EQ(f.next_fetch_pc({.fetch = {.fetch_line_valid = c.line_valid,
                                           .fetch_stall = c.stall,
                                           .resolution_a = c.a,
                                           .resolution_b = c.b},
                                 .decode = {.kind_1 = c.kind_1, .kind_2 = c.kind_2}}),
                c.next_pc);
    }
    f.rising_edge({.fetch = {.reset = c.reset,
                             .fetch_line_valid = c.line_valid,
                             .fetch_stall = c.stall,
                             .resolution_a = c.a,
                             .resolution_b = c.b},
                   .decode = {.kind_1 = c.kind_1, .kind_2 = c.kind_2}});
    EXPECT_EQ(f.slot_1({.fetch_line = LINE, .fetch_line_valid = true}).NPC, c.next_pc + 4)
        << "PC_reg after the edge";
  }
}

TEST(IfStage, TargetsAndPatternsOfTheSmallTables) {
  // 8-entry tables: address bits 4:2 index both; 0x104 + 0x20 aliases 0x104.
  if_stage<small_tables_config> f = prepared<small_tables_config>(0x100, true, false, 0xa00, 0xb00);
  const fetch_slot s1 = f.slot_1({.fetch_line = LINE, .fetch_line_valid = true});
  EXPECT_EQ(s1.PPC, 0xa00u);
  EXPECT_EQ(s1.pht_index, (0x104 >> 2 & 7) ^ 0x2);
  f.rising_edge({.fetch = {.fetch_line_valid = true, .resolution_a = redirect(BR_NONE, 0, 0x120)}});
  EXPECT_EQ(f.slot_1({.fetch_line = LINE, .fetch_line_valid = true}).PPC, 0xa00u)
      << "0x124 shares the entry of 0x104";
  f.rising_edge({.fetch = {.fetch_line_valid = true}, .decode = {.kind_1 = COND}});
  EXPECT_EQ(f.slot_1({.fetch_line = LINE, .fetch_line_valid = true}).NPC, 0xa04u)
      << "predicted taken to the shared target";
}

TEST(IfStage, PatternIndexIsCarriedAtItsConfiguredWidth) {
  // PC 0x100: slot 1's PC index is bits 9:2 of 0x104 = 0x41, slot 2's 0x42.
  if_stage<reference_config> ref = prepared<reference_config>(0x100, false, false, 0, 0);
  EXPECT_EQ(ref.slot_1({.fetch_line = LINE, .fetch_line_valid = true}).pht_index, 0x41);
  EXPECT_EQ(ref.slot_2({.fetch_line = LINE, .fetch_line_valid = true}, NONE).pht_index, 0x42);
  // The final revision carries 3 bits of the 8-bit index.
  if_stage<final_revision_config> fin = prepared<final_revision_config>(0x100, false, false, 0, 0);
  EXPECT_EQ(fin.slot_1({.fetch_line = LINE, .fetch_line_valid = true}).pht_index, 0x1);
  EXPECT_EQ(fin.slot_2({.fetch_line = LINE, .fetch_line_valid = true}, NONE).pht_index, 0x2);
}

TEST(IfStage, TwoOutcomesOnOneEntryKeepTheOlderTargetAndTheYoungerDirection) {
  // Both resolutions of one cycle name the entries that slot 1 of PC 0x100
  // reads next: the target buffer keeps resolution a's target, the pattern
  // table resolution b's outcome.
  using stage = if_stage<reference_config>;
  struct pair_case {
    uint8_t result_a, result_b;
    uint64_t ppc_1;  // pattern bit from b: its target-buffer entry, or PC + 4
  };
  for (const pair_case& c :
       {pair_case{BR_TAKEN, BR_NOT_TAKEN, 0x104}, pair_case{BR_NOT_TAKEN, BR_TAKEN, 0xa00}}) {
    SCOPED_TRACE(int{c.result_a});
    stage f;
    f.rising_edge({.fetch = {.reset = true}});
    const uint16_t idx = stage::pc_index_of(0x104);
    // History after the pair: a in bit 1, b in bit 0.
    const uint8_t ghr = static_cast<uint8_t>(((c.result_a == BR_TAKEN) << 1) | (c.result_b == BR_TAKEN));
    auto outcome = [&](uint8_t result, uint64_t target) {
      return branch_resolution{.branch_result = result,
                               .target = target,
                               .fall_through_pc = 0x104,
                               .btb_index = idx,
                               .pht_index = static_cast<uint8_t>(idx ^ ghr),
                               .redirect = false};
    };
    f.rising_edge(
        {.fetch = {.resolution_a = outcome(c.result_a, 0xa00), .resolution_b = outcome(c.result_b, 0xb00)}});
    f.rising_edge({.fetch = {.resolution_a = redirect(BR_NONE, 0, 0x100)}});
    EXPECT_EQ(f.slot_1({.fetch_line = LINE, .fetch_line_valid = true}).PPC, c.ppc_1);
    EXPECT_EQ(f.next_fetch_pc({.fetch = {.fetch_line_valid = true}, .decode = {.kind_1 = UNCOND}}), 0xa00u)
        << "resolution a's target";
  }
}

// held(): the top level keeps its settled slots while the last edge kept
// PC_reg and trained nothing. One edge from PC 0x100 per case.
TEST(IfStage, HeldOnlyWhenTheEdgeKeptThePcAndTrainedNothing) {
  struct held_case {
    const char* name;
    if_stage_inputs in;
    bool held;
  };
  const branch_resolution trains_not_taken{.branch_result = BR_NOT_TAKEN, .fall_through_pc = 0x200};
  const std::vector<held_case> cases = {
      {"stalled", {.fetch = {.fetch_line_valid = true, .fetch_stall = true}}, true},
      {"cache miss", {.fetch = {.fetch_line_valid = false}}, true},
      {"sequential", {.fetch = {.fetch_line_valid = true}}, false},
      {"stalled, redirect elsewhere",
       {.fetch = {.fetch_stall = true, .resolution_a = redirect(BR_NONE, 0, 0x300)}},
       false},
      {"stalled, redirect to the same PC",
       {.fetch = {.fetch_stall = true, .resolution_b = redirect(BR_NONE, 0, 0x100)}},
       true},
      {"stalled, an outcome trains",
       {.fetch = {.fetch_stall = true, .resolution_b = trains_not_taken}},
       false},
      {"reset", {.fetch = {.reset = true}}, false},
  };
  for (const held_case& c : cases) {
    SCOPED_TRACE(c.name);
    if_stage<reference_config> f = prepared<reference_config>(0x100, false, false, 0, 0);
    f.rising_edge(c.in);
    EXPECT_EQ(f.held(), c.held);
  }
  // From PC 0, a reset keeps the PC but clears the tables: not held.
  if_stage<reference_config> f;
  f.rising_edge({.fetch = {.reset = true}});
  f.rising_edge({.fetch = {.reset = true}});
  EXPECT_FALSE(f.held());
}

TEST(IfStage, ResolutionFromRetireSlot) {
  using stage = if_stage<reference_config>;
  EXPECT_EQ(stage::pc_index_of(0x3fc), 0xff);
  EXPECT_EQ(stage::pc_index_of(0x400), 0x00);
  EXPECT_EQ(if_stage<small_tables_config>::pc_index_of(0x3fc), 0x7);
  const completion_payload s{
      .NPC = 0x10c, .CPC = 0x40, .pht_index = 0x77, .branch_result = BR_NOT_TAKEN, .mispredict = true};
  const branch_resolution r = stage::resolution_of(s);
  EXPECT_EQ(r.branch_result, BR_NOT_TAKEN);
  EXPECT_EQ(r.target, 0x40u);
  EXPECT_EQ(r.fall_through_pc, 0x10cu);
  EXPECT_EQ(r.btb_index, 0x43);
  EXPECT_EQ(r.pht_index, 0x77);
  EXPECT_TRUE(r.redirect);
  // An idle retire slot has no effect.
  const branch_resolution idle = stage::resolution_of(rob_retire_slot{}.payload);
  EXPECT_EQ(idle.branch_result, BR_NONE);
  EXPECT_FALSE(idle.redirect);
}

// The edge that reads the retire slots' payloads in place against the edge
// that takes the outcomes formed from them, on random retirement and fetch
// traffic over small tables (so that outcomes and reads share entries). The
// in-place stage's packet carries junk outcomes, which it must not read.
TEST(IfStage, InPlaceOutcomeEdgeMatchesPacketEdge) {
  using stage = if_stage<small_tables_config>;
  std::mt19937 rng(7);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  constexpr std::array<branch_kind, 4> kinds{NONE, NONE, COND, UNCOND};
  stage plain, in_place;
  for (int cycle = 0; cycle < 20000; ++cycle) {
    SCOPED_TRACE(cycle);
    std::array<completion_payload, 2> retired{};
    for (completion_payload& p : retired) {
      if (pick(3) == 0) continue;  // a slot with no branch
      p = {.NPC = 4 * pick(64),
           .CPC = 4 * pick(64),
           .pht_index = static_cast<uint8_t>(pick(256)),
           .branch_result = static_cast<uint8_t>(pick(4)),
           .mispredict = pick(4) == 0};
    }
    if_stage_inputs in{.fetch = {.reset = pick(64) == 0,
                                 .fetch_line = LINE,
                                 .fetch_line_valid = pick(8) != 0,
                                 .fetch_stall = pick(8) == 0},
                       .decode = {.kind_1 = kinds[pick(4)], .kind_2 = kinds[pick(4)]}};
    if_stage_inputs formed = in;
    formed.fetch.resolution_a = stage::resolution_of(retired[0]);
    formed.fetch.resolution_b = stage::resolution_of(retired[1]);
    in.fetch.resolution_a = redirect(BR_TAKEN, 0xdead0, 0xbeef0);
    in.fetch.resolution_b = redirect(BR_NOT_TAKEN, 0xdead8, 0xbeef8);
    plain.rising_edge(formed, plain.look_up());
    const bool no_outcome = no_branch_outcome(retired[0], retired[1]);
    in_place.rising_edge_in_place(
        in, {.retire_1 = retired[0], .retire_2 = retired[1], .no_outcome = no_outcome}, in_place.look_up());
    ASSERT_EQ(in_place.held(), plain.held());
    ASSERT_EQ(in_place.fetch_address(), plain.fetch_address());
    ASSERT_EQ(in_place.look_up(), plain.look_up());
    ASSERT_EQ(in_place.slot_1(in.fetch), plain.slot_1(in.fetch));
  }
}

// ---------------------------------------------------------------------------
// Fetch stage with its predictor and target buffer on a loop, trained only
// through the resolution inputs. The test plays the decoders (in the fetch
// packet, which is emptied in a redirect cycle as the top level does) and
// retirement: each fetched branch resolves three cycles later, and a
// mispredicted one redirects fetch and drops the younger branches.
namespace {

constexpr uint32_t NOP = NOP_WORD;
constexpr uint32_t BNE_BACK = 0xf7fffffc;  // opcode 0x3d, displacement -4: 0x08 -> 0x00

// Everything the stage produces in one cycle, kept together so that two evaluations can be
// compared as a whole.
struct loop_nets {
  uint64_t fetch_address;
  uint64_t fetch_line;
  fetch_slot slot_1, slot_2;
  branch_kind kind_1, kind_2;
  uint64_t next_fetch_pc;
  bool operator==(const loop_nets&) const = default;
};

// Sorts a slot by the top six bits of its word; opcode 0x3d of the loop's bne falls in the
// conditional range. An invalid slot is never a branch, so a stale word cannot steer fetch.
branch_kind decode(const fetch_slot& packet_slot) {
  const unsigned op = packet_slot.IR >> 26;
  if (!packet_slot.fetch_valid) return {};
  return {.cond_branch = op >= 0x38, .uncond_branch = op == 0x1a || op == 0x30 || op == 0x34};
}

struct in_flight {
  fetch_slot slot;
  int due;  // cycle of retirement
};

}  // namespace

TEST(IfStage, LoopBranchLearnsToSteerFetchToItsBufferedTarget) {
  using stage = if_stage<reference_config>;
  std::array<uint64_t, 64> memory{};
  for (uint64_t& w : memory) w = (uint64_t{NOP} << 32) | NOP;
  memory[1] = (uint64_t{NOP} << 32) | BNE_BACK;  // 0x08: bne; 0x0c: nop

  stage f;
  f.rising_edge({.fetch = {.reset = true}});
  std::deque<in_flight> pipeline;
  branch_resolution res_a{}, res_b{};
  int redirects = 0, predicted_taken_fetches = 0;

  auto settle = [&](const branch_resolution& a, const branch_resolution& b) {
    loop_nets n{};
    const bool flush = a.redirect || b.redirect;
    n.fetch_address = f.fetch_address();
    n.fetch_line = memory[(n.fetch_address >> 3) % memory.size()];
    n.slot_1 = f.slot_1({.fetch_line = n.fetch_line, .fetch_line_valid = true});
    n.kind_1 = decode(flush ? fetch_slot{} : n.slot_1);
    n.slot_2 = f.slot_2({.fetch_line = n.fetch_line, .fetch_line_valid = true}, n.kind_1);
    n.kind_2 = decode(flush ? fetch_slot{} : n.slot_2);
    n.next_fetch_pc =
        f.next_fetch_pc({.fetch = {.fetch_line_valid = true, .resolution_a = a, .resolution_b = b},
                         .decode = {.kind_1 = n.kind_1, .kind_2 = n.kind_2}});
    return n;
  };

  for (int cycle = 0; cycle < 120; ++cycle) {
    SCOPED_TRACE(cycle);
    // Retirement of this cycle: at most one branch.
    res_a = {};
    if (!pipeline.empty() && pipeline.front().due == cycle) {
      const fetch_slot s = pipeline.front().slot;
      pipeline.pop_front();
      const uint64_t actual = 0x00;  // always taken back to the loop head
      res_a = {.branch_result = BR_TAKEN,
               .target = actual,
               .fall_through_pc = s.NPC,
               .btb_index = stage::pc_index_of(s.NPC),
               .pht_index = s.pht_index,
               .redirect = s.PPC != actual};
      if (res_a.redirect) {
        ++redirects;
        pipeline.clear();
      }
    }
    const loop_nets n = settle(res_a, res_b);
    EXPECT_EQ(settle(res_a, res_b), n) << "second settle differs: evaluation order";

    if (n.kind_1.cond_branch) {
      pipeline.push_back({n.slot_1, cycle + 3});
      if (n.next_fetch_pc == 0x00 && !res_a.redirect) {
        // Predicted taken: fetch goes to the buffered target, slot 2 is squashed.
        ++predicted_taken_fetches;
        EXPECT_FALSE(n.slot_2.fetch_valid);
        EXPECT_EQ(n.slot_1.PPC, 0x00u);
      } else {
        EXPECT_TRUE(n.slot_2.fetch_valid);
        EXPECT_EQ(n.slot_1.PPC, 0x0cu);
      }
    }
    f.rising_edge({.fetch = {.fetch_line_valid = true, .resolution_a = res_a, .resolution_b = res_b},
                   .decode = {.kind_1 = n.kind_1, .kind_2 = n.kind_2}});
  }
  // Each mispredicted pass trains the entry of the history it was fetched
  // with and shifts a 1 into the history; after eight the history is all
  // ones, so the ninth trains the entry that every later pass reads.
  EXPECT_EQ(redirects, 9);
  EXPECT_GT(predicted_taken_fetches, 20);
  EXPECT_TRUE(pipeline.size() <= 2);
}
