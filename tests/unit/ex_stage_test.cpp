// The execute stage through its ports: operand selection, branch resolution,
// lane control, multiplies in flight, result arbitration and issue stalls.
#include "core/ex_stage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace coresim;
using namespace coresim::ooo;

namespace {

using stage = ex_stage<reference_config>;

constexpr uint64_t ONES = ~uint64_t{0};
const lsq_load_result NO_LOAD{};
constexpr issue_port empty_port{};

// ------------------------------------------------------- instruction words
constexpr uint32_t operate(uint32_t opcode, uint32_t ra, uint32_t rb, uint32_t func, uint32_t rc) {
  return opcode << 26 | ra << 21 | rb << 16 | func << 5 | rc;
}
constexpr uint32_t operate_lit(uint32_t opcode, uint32_t ra, uint32_t lit, uint32_t func, uint32_t rc) {
  return opcode << 26 | ra << 21 | lit << 13 | 1u << 12 | func << 5 | rc;
}
constexpr uint32_t memory(uint32_t opcode, uint32_t ra, uint32_t rb, uint32_t disp16) {
  return opcode << 26 | ra << 21 | rb << 16 | (disp16 & 0xffff);
}
constexpr uint32_t branch(uint32_t opcode, uint32_t ra, uint32_t disp21) {
  return opcode << 26 | ra << 21 | (disp21 & 0x1fffff);
}

// ------------------------------------------------- issue ports as decoded
issue_port addq(rob_tag tag, uint64_t a, uint64_t b, uint64_t npc = 0x104) {
  issue_port p{};
  p.valid = true;
  p.inst.NPC = npc;
  p.inst.PPC = npc;
  p.dest_reg = tag;
  p.inst.IR = operate(0x10, 1, 2, 0x20, 3);
  p.inst.pht_index = 0x5a;
  p.rega = a;
  p.regb = b;
  p.inst.opa_select = REGA_VALUE;
  p.inst.opb_select = REGB_VALUE;
  p.inst.alu_func = ALU_ADDQ;
  return p;
}

issue_port mulq(rob_tag tag, uint64_t a, uint64_t b, uint64_t npc = 0x204) {
  issue_port p = addq(tag, a, b, npc);
  p.inst.IR = operate(0x13, 1, 2, 0x20, 3);
  p.inst.alu_func = ALU_MULQ;
  return p;
}

issue_port mulq_lit(rob_tag tag, uint64_t a, uint32_t lit) {
  issue_port p = mulq(tag, a, 0xdead);  // Rb field unused in the literal form
  p.inst.IR = operate_lit(0x13, 1, lit, 0x20, 3);
  p.inst.opb_select = LITERAL;
  return p;
}

issue_port load_or_store(bool store, rob_tag tag, uint64_t ra, uint64_t rb, uint32_t disp) {
  issue_port p{};
  p.valid = true;
  p.inst.NPC = 0x304;
  p.inst.PPC = 0x304;
  p.dest_reg = tag;
  p.inst.IR = memory(store ? 0x2d : 0x29, 1, 2, disp);
  p.rega = ra;
  p.regb = rb;
  p.inst.opa_select = MEM_OFFSET;
  p.inst.opb_select = REGB_VALUE;
  p.inst.alu_func = ALU_ADDQ;
  p.inst.rd_mem = !store;
  p.inst.wr_mem = store;
  return p;
}

issue_port cond_branch(uint32_t opcode, uint64_t ra, uint32_t disp21, uint64_t npc, uint64_t ppc,
                       rob_tag tag = 0x11) {
  issue_port p{};
  p.valid = true;
  p.inst.NPC = npc;
  p.inst.PPC = ppc;
  p.dest_reg = tag;
  p.inst.IR = branch(opcode, 1, disp21);
  p.inst.pht_index = 0x33;
  p.rega = ra;
  p.inst.opa_select = NEXT_PC;
  p.inst.opb_select = BRANCH_OFFSET;
  p.inst.alu_func = ALU_ADDQ;
  p.inst.cond_branch = true;
  return p;
}

issue_port uncond_branch(uint32_t opcode, uint32_t disp21, uint64_t npc, uint64_t ppc) {
  issue_port p = cond_branch(opcode, 0, disp21, npc, ppc);
  p.inst.cond_branch = false;
  p.inst.uncond_branch = true;
  return p;
}

issue_port with_btb_mismatch(issue_port p) {
  p.inst.btb_mismatch = true;
  return p;
}

issue_port jump(uint64_t rb, uint64_t npc, uint64_t ppc) {
  issue_port p = uncond_branch(0x1a, 0, npc, ppc);
  p.inst.IR = memory(0x1a, 26, 2, 0x4000);  // JSR r26, (r2)
  p.regb = rb;
  p.inst.opa_select = ALIGN_MASK;
  p.inst.opb_select = REGB_VALUE;
  p.inst.alu_func = ALU_AND;
  return p;
}

// The stage's outputs with `p` in one lane's ex_ slot, the other lane idle
// and no load returning.
ex_stage_outputs with_lane(const stage& ex, int lane, const issue_port& p) {
  return lane == 1 ? ex.outputs({.ex_1 = p}) : ex.outputs({.ex_2 = p});
}
result_lane result_of(const stage& ex, int lane, const issue_port& p) {
  const ex_stage_outputs o = with_lane(ex, lane, p);
  return lane == 1 ? o.result_lane_1 : o.result_lane_2;
}
ex_mem_lane mem_of(const stage& ex, int lane, const issue_port& p) {
  const ex_stage_outputs o = with_lane(ex, lane, p);
  return lane == 1 ? o.ex_mem_lane_1 : o.ex_mem_lane_2;
}

// ---------------------------------------------------------------- bench
// Plays the top level around the stage: each port has a queue of
// instructions the reservation station offers; an ex_ slot loads the next one
// at an edge unless its issue stall holds it. Records every cycle's outputs.
struct bench {
  stage ex{};
  issue_port ex_1{}, ex_2{};
  std::vector<issue_port> queue_1, queue_2;
  std::vector<lsq_load_result> loads;  // per cycle, lane 2
  std::vector<ex_stage_outputs> out;
  size_t next_1 = 0, next_2 = 0;

  // Cycle c's outputs, then the edge that ends cycle c.
  void cycle(bool reset = false) {
    const size_t c = out.size();
    const lsq_load_result load = c < loads.size() ? loads[c] : lsq_load_result{};
    const ex_stage_inputs in{.ex_1 = ex_1, .ex_2 = ex_2, .load_result = load, .reset = reset};
    const ex_stage_outputs o = ex.outputs(in);
    EXPECT_TRUE(o == ex.outputs(in));  // settles the same twice
    out.push_back(o);
    ex.rising_edge(in, o);
    if (reset) {
      ex_1 = {};
      ex_2 = {};
      return;
    }
    if (!o.issue_stall_1) ex_1 = next_1 < queue_1.size() ? queue_1[next_1++] : issue_port{};
    if (!o.issue_stall_2) ex_2 = next_2 < queue_2.size() ? queue_2[next_2++] : issue_port{};
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) cycle();
  }
  // Cycles in which a lane delivered a valid result with this tag.
  std::vector<size_t> cycles_of(int lane, rob_tag tag) const {
    std::vector<size_t> r;
    for (size_t c = 0; c < out.size(); ++c) {
      const result_lane& l = lane == 1 ? out[c].result_lane_1 : out[c].result_lane_2;
      if (l.valid && l.tag == tag) r.push_back(c);
    }
    return r;
  }
};

// ------------------------------------------------------ operand selection
struct operand_case {
  const char* what;
  uint8_t opa_select, opb_select;
  uint32_t IR;
  uint64_t opa, opb;
};

TEST(ExStageLane, OperandSelection) {
  constexpr uint64_t RA = 0x1111'2222'3333'4444ull, RB = 0x5555'6666'7777'8888ull, NPC = 0x1000;
  const std::vector<operand_case> cases = {
      {"Ra, Rb", REGA_VALUE, REGB_VALUE, operate(0x10, 1, 2, 0x20, 3), RA, RB},
      {"literal ff is 255", REGA_VALUE, LITERAL, operate_lit(0x10, 1, 0xff, 0x20, 3), RA, 255},
      {"literal 80", REGA_VALUE, LITERAL, operate_lit(0x10, 1, 0x80, 0x20, 3), RA, 0x80},
      {"mem disp positive", MEM_OFFSET, REGB_VALUE, memory(0x29, 1, 2, 0x7fff), 0x7fff, RB},
      {"mem disp 8000 is -32768", MEM_OFFSET, REGB_VALUE, memory(0x29, 1, 2, 0x8000), ONES - 32767, RB},
      {"mem disp ffff is -1", MEM_OFFSET, REGB_VALUE, memory(0x29, 1, 2, 0xffff), ONES, RB},
      {"branch disp 1fffff is -4", NEXT_PC, BRANCH_OFFSET, branch(0x39, 1, 0x1fffff), NPC, ONES - 3},
      {"branch disp 3 is 12", NEXT_PC, BRANCH_OFFSET, branch(0x39, 1, 3), NPC, 12},
      {"branch disp 100000 is -4M", NEXT_PC, BRANCH_OFFSET, branch(0x30, 1, 0x100000), NPC,
       ~uint64_t{0x3fffff}},
      {"align mask", ALIGN_MASK, REGB_VALUE, memory(0x1a, 26, 2, 0), ~uint64_t{3}, RB},
      {"opb code 3", REGA_VALUE, 3, operate(0x10, 1, 2, 0x20, 3), RA, 0xbaadbeef'deadbeefull},
  };
  const stage ex{};
  for (const operand_case& c : cases) {
    issue_port p = addq(1, RA, RB, NPC);
    p.inst.IR = c.IR;
    p.inst.opa_select = c.opa_select;
    p.inst.opb_select = c.opb_select;
    for (int lane = 1; lane <= 2; ++lane) {
      // The operands show on the lane's multiplier inputs, the sum as its result.
      const mult_operation m = stage::mult_input(p, true);
      EXPECT_EQ(m.mcand, c.opa) << c.what << " lane " << lane;
      EXPECT_EQ(m.mplier, c.opb) << c.what << " lane " << lane;
      EXPECT_EQ(result_of(ex, lane, p).result, c.opa + c.opb) << c.what << " lane " << lane;
    }
  }
}

// ------------------------------------------------------- branch conditions
struct cond_case {
  uint32_t opcode;
  uint64_t ra;
  bool taken;
};

TEST(ExStageBranch, ConditionOfEveryConditionalBranch) {
  const std::vector<cond_case> cases = {
      // clang-format off
      {0x38, 2, true},  {0x38, 3, false},                                   // BLBC
      {0x39, 0, true},  {0x39, 5, false},                                   // BEQ
      {0x3a, 0x8000'0000'0000'0000ull, true}, {0x3a, 0x7fff'ffff'ffff'ffffull, false}, {0x3a, 0, false},  // BLT
      {0x3b, 0, true},  {0x3b, ONES, true}, {0x3b, 1, false},              // BLE
      {0x3c, 1, true},  {0x3c, 2, false},                                   // BLBS
      {0x3d, 0, false}, {0x3d, 1ull << 40, true},                           // BNE
      {0x3e, 0, true},  {0x3e, ONES, false},                                // BGE
      {0x3f, 0, false}, {0x3f, 7, true}, {0x3f, ONES, false},               // BGT
      // clang-format on
  };
  const stage ex{};
  constexpr uint64_t NPC = 0x2000, TARGET = NPC + 4 * 8;
  for (const cond_case& c : cases) {
    // Predicted not taken: a taken branch is a mispredict.
    const issue_port p = cond_branch(c.opcode, c.ra, 8, NPC, NPC);
    const result_lane r = result_of(ex, 1, p);
    const std::string what = "opcode " + std::to_string(c.opcode) + " ra " + std::to_string(c.ra);
    EXPECT_TRUE(r.valid) << what;
    EXPECT_EQ(r.payload.branch_result, c.taken ? BR_TAKEN : BR_NOT_TAKEN) << what;
    EXPECT_EQ(r.payload.mispredict, c.taken) << what;
    // A conditional branch carries its computed target in both fields, taken or not.
    EXPECT_EQ(r.result, TARGET) << what;
    EXPECT_EQ(r.payload.CPC, TARGET) << what;
    EXPECT_EQ(r.payload.NPC, NPC) << what;
    EXPECT_EQ(r.payload.pht_index, 0x33u) << what;
    EXPECT_EQ(result_of(ex, 2, p).payload.branch_result, r.payload.branch_result) << what;
  }
}

struct branch_case {
  const char* what;
  issue_port port;
  uint8_t branch_result;
  bool mispredict;
  uint64_t result, CPC;
};

TEST(ExStageBranch, TargetsLinksAndMispredicts) {
  constexpr uint64_t NPC = 0x2000;
  const uint64_t T = NPC + 4 * 8;  // target of displacement 8
  const uint64_t BACK = NPC - 4;   // displacement -1
  const std::vector<branch_case> cases = {
      {"BEQ taken, predicted to its target", cond_branch(0x39, 0, 8, NPC, T), BR_TAKEN, false, T, T},
      {"BEQ taken, predicted not taken", cond_branch(0x39, 0, 8, NPC, NPC), BR_TAKEN, true, T, T},
      {"BEQ taken, predicted elsewhere", cond_branch(0x39, 0, 8, NPC, T + 4), BR_TAKEN, true, T, T},
      {"BNE not taken, predicted not taken", cond_branch(0x3d, 0, 8, NPC, NPC), BR_NOT_TAKEN, false, T, T},
      {"BNE not taken, predicted taken", cond_branch(0x3d, 0, 8, NPC, T), BR_NOT_TAKEN, true, T, T},
      {"BEQ back by -1 taken", cond_branch(0x39, 0, 0x1fffff, NPC, BACK), BR_TAKEN, false, BACK, BACK},
      {"target = NPC, taken, predicted NPC", cond_branch(0x39, 0, 0, NPC, NPC), BR_TAKEN, false, NPC, NPC},
      {"target = NPC, not taken, predicted NPC", cond_branch(0x3d, 0, 0, NPC, NPC), BR_NOT_TAKEN, false, NPC,
       NPC},
      // Unconditional branches link: the result is the next PC, the target is CPC.
      {"BR predicted", uncond_branch(0x30, 8, NPC, T), BR_TAKEN, false, NPC, T},
      {"BR not predicted", uncond_branch(0x30, 8, NPC, NPC), BR_TAKEN, true, NPC, T},
      {"BSR predicted", uncond_branch(0x34, 8, NPC, T), BR_TAKEN, false, NPC, T},
      {"JSR to Rb with low bits cleared", jump(0x8003, NPC, 0x8000), BR_TAKEN, false, NPC, 0x8000},
      {"JSR mispredicted", jump(0x8000, NPC, NPC), BR_TAKEN, true, NPC, 0x8000},
      // Fetched with pattern bit 0 while the target-buffer entry named
      // another address: fetch went on there, so an unconditional branch is
      // mispredicted even when it goes to its predicted PC; a conditional
      // one was predicted not taken and fetch went on at its next PC.
      {"BR to its next PC, entry elsewhere", with_btb_mismatch(uncond_branch(0x30, 0, NPC, NPC)), BR_TAKEN,
       true, NPC, NPC},
      {"JSR to its next PC, entry elsewhere", with_btb_mismatch(jump(NPC, NPC, NPC)), BR_TAKEN, true, NPC,
       NPC},
      {"BR to its next PC, entry the next PC", uncond_branch(0x30, 0, NPC, NPC), BR_TAKEN, false, NPC, NPC},
      {"BEQ to its next PC, entry elsewhere", with_btb_mismatch(cond_branch(0x39, 0, 0, NPC, NPC)), BR_TAKEN,
       false, NPC, NPC},
      {"BNE not taken, entry elsewhere", with_btb_mismatch(cond_branch(0x3d, 0, 8, NPC, NPC)), BR_NOT_TAKEN,
       false, T, T},
  };
  const stage ex{};
  for (const branch_case& c : cases) {
    for (int lane = 1; lane <= 2; ++lane) {
      const result_lane r = result_of(ex, lane, c.port);
      EXPECT_TRUE(r.valid) << c.what;
      EXPECT_EQ(r.tag, c.port.dest_reg) << c.what;
      EXPECT_EQ(r.payload.branch_result, c.branch_result) << c.what;
      EXPECT_EQ(r.payload.mispredict, c.mispredict) << c.what;
      EXPECT_EQ(r.result, c.result) << c.what;
      EXPECT_EQ(r.payload.CPC, c.CPC) << c.what;
      EXPECT_EQ(r.payload.NPC, NPC) << c.what;
    }
  }
}

// --------------------------------------------- the lane's own instruction
TEST(ExStageLane, NonBranchResultsAndMemoryLanes) {
  const stage ex{};
  // ADDQ: completes, nothing to memory, never mispredicted even when PPC is off.
  issue_port add = addq(0x05, 40, 2);
  add.inst.PPC = 0x9999;
  result_lane r = result_of(ex, 1, add);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.tag, 0x05u);
  EXPECT_EQ(r.result, 42u);
  EXPECT_EQ(r.payload.CPC, 42u);
  EXPECT_EQ(r.payload.NPC, 0x104u);
  EXPECT_EQ(r.payload.branch_result, BR_NONE);
  EXPECT_FALSE(r.payload.mispredict);
  EXPECT_EQ(r.payload.pht_index, 0x5au);
  EXPECT_FALSE(mem_of(ex, 1, add).valid);

  // Store: completes with its address and sends address and Ra data.
  const issue_port st = load_or_store(true, 0x21, 0xcafe, 0x1000, 0xfff8);
  r = result_of(ex, 2, st);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.result, 0xff8u);
  ex_mem_lane m = mem_of(ex, 2, st);
  EXPECT_TRUE(m.valid);
  EXPECT_EQ(m.tag, 0x21u);
  EXPECT_EQ(m.address, 0xff8u);
  EXPECT_EQ(m.data, 0xcafeu);

  // Load: sends its address, completes nothing.
  const issue_port ld = load_or_store(false, 0x22, 0, 0x2000, 0x10);
  EXPECT_FALSE(result_of(ex, 1, ld).valid);
  m = mem_of(ex, 1, ld);
  EXPECT_TRUE(m.valid);
  EXPECT_EQ(m.tag, 0x22u);
  EXPECT_EQ(m.address, 0x2010u);
  EXPECT_EQ(m.NPC, 0x304u) << "the load's next PC goes with it to the queue";

  // LDA: displacement + Rb as its result.
  issue_port lda = load_or_store(false, 0x23, 0, 0x2000, 0x8000);
  lda.inst.IR = memory(0x08, 1, 2, 0x8000);
  lda.inst.rd_mem = false;
  r = result_of(ex, 1, lda);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.result, uint64_t{0x2000} - 0x8000);

  // HALT completes with BR_HALT; another CALL_PAL word does not.
  issue_port halt = addq(0x30, 0, 0);
  halt.inst.IR = HALT_WORD;
  EXPECT_EQ(result_of(ex, 1, halt).payload.branch_result, BR_HALT);
  EXPECT_TRUE(result_of(ex, 1, halt).valid);
  EXPECT_FALSE(result_of(ex, 1, halt).payload.mispredict);
  halt.inst.IR = 0x00000556;
  EXPECT_EQ(result_of(ex, 1, halt).payload.branch_result, BR_NONE);

  // An idle slot (all zeros, as after reset) starts and completes nothing.
  const issue_port idle{};
  r = result_of(ex, 1, idle);
  EXPECT_FALSE(r.valid);
  EXPECT_FALSE(r.payload.mispredict);
  EXPECT_EQ(r.tag, 0u);
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(r.payload.branch_result, BR_NONE);
  EXPECT_FALSE(mem_of(ex, 1, idle).valid);
  EXPECT_FALSE(with_lane(ex, 1, idle).mult_start_1);

  // A slot marked invalid that holds a branch completes nothing either.
  issue_port dead = cond_branch(0x39, 0, 8, 0x2000, 0x2000);
  dead.valid = false;
  EXPECT_FALSE(result_of(ex, 2, dead).valid);
  EXPECT_FALSE(result_of(ex, 2, dead).payload.mispredict);
}

// An ex_ slot with valid at 0 starts and completes nothing, but every other
// net of its lane still follows its fields: the result lane's tag, value and
// payload, the memory lane, the multiplier's operands. Only the all-zero slot
// drives all zeros.
TEST(ExStageLane, SlotWithValidLowStillDrivesItsFields) {
  const stage ex{};
  EXPECT_TRUE(ex.outputs({.ex_1_empty = true, .ex_2_empty = true}) == ex_stage_outputs{});

  issue_port halt = addq(0x30, 0, 0);
  halt.inst.IR = HALT_WORD;
  struct invalid_case {
    const char* what;
    issue_port port;
    uint64_t alu_result;
  };
  const std::vector<invalid_case> cases = {
      {"ADDQ", addq(0x05, 40, 2), 42},
      {"store", load_or_store(true, 0x21, 0xcafe, 0x1000, 0xfff8), 0xff8},
      {"load", load_or_store(false, 0x22, 0, 0x2000, 0x10), 0x2010},
      {"BEQ", cond_branch(0x39, 0, 8, 0x2000, 0x2000), 0x2020},
      {"JSR", jump(0x8003, 0x2000, 0x8000), 0x8000},
      {"HALT", halt, 0},
      {"MULQ", mulq(0x07, 6, 7), ALU_NO_OPERATION},
      {"all zero but the tag",
       [] {
         issue_port p{};
         p.dest_reg = 0x3f;
         return p;
       }(),
       0},
      {"all zero but the fields of a resolving branch",
       [] {
         issue_port p{};
         p.inst.PPC = 0x4444;
         p.inst.cond_branch = true;
         p.inst.uncond_branch = true;
         p.inst.btb_mismatch = true;
         return p;
       }(),
       0},
  };
  for (const invalid_case& c : cases) {
    issue_port p = c.port;
    p.valid = false;
    for (int lane = 1; lane <= 2; ++lane) {
      const ex_stage_outputs valid = with_lane(ex, lane, c.port);
      const ex_stage_outputs o = with_lane(ex, lane, p);
      const result_lane& r = lane == 1 ? o.result_lane_1 : o.result_lane_2;
      EXPECT_FALSE(r.valid) << c.what << " lane " << lane;
      EXPECT_EQ(r.tag, p.dest_reg) << c.what << " lane " << lane;
      EXPECT_EQ(r.result, c.alu_result) << c.what << " lane " << lane;
      const completion_payload payload{.NPC = p.inst.NPC,
                                       .CPC = c.alu_result,
                                       .pht_index = p.inst.pht_index,
                                       .branch_result = p.inst.IR == HALT_WORD ? BR_HALT : BR_NONE,
                                       .mispredict = false};
      EXPECT_TRUE(r.payload == payload) << c.what << " lane " << lane;
      // The memory lane does not look at valid; the multiplier starts
      // nothing.
      const ex_mem_lane& m = lane == 1 ? o.ex_mem_lane_1 : o.ex_mem_lane_2;
      EXPECT_TRUE(m == (lane == 1 ? valid.ex_mem_lane_1 : valid.ex_mem_lane_2)) << c.what << " lane " << lane;
      EXPECT_EQ(m.valid, p.inst.rd_mem || p.inst.wr_mem) << c.what << " lane " << lane;
      EXPECT_EQ(m.address, c.alu_result) << c.what << " lane " << lane;
      EXPECT_FALSE(lane == 1 ? o.mult_start_1 : o.mult_start_2) << c.what << " lane " << lane;
    }
  }
}

// A slot not flagged empty goes through the lane's logic, which reads its
// fields only: one whose fields are all 0 but whose padding is not drives
// the values of the flagged empty slot.
TEST(ExStageLane, EmptyFieldsWithStrayPaddingDriveTheEmptyLane) {
  static_assert(sizeof(issue_port) > sizeof(instruction) + 2 + 2 * sizeof(uint64_t),
                "issue_port has padding");
  const stage ex{};
  const ex_stage_outputs empty = ex.outputs({.ex_1_empty = true, .ex_2_empty = true});
  for (int lane = 1; lane <= 2; ++lane) {
    ex_stage_inputs in{};
    issue_port& p = lane == 1 ? in.ex_1 : in.ex_2;
    std::memset(static_cast<void*>(&p), 0xa5, sizeof p);
    p.inst = instruction{};
    p.valid = false;
    p.dest_reg = 0;
    p.rega = 0;
    p.regb = 0;
    ASSERT_NE(std::memcmp(&p, &empty_port, sizeof p), 0) << "lane " << lane;
    // The lane goes through its logic (and counts as busy), to the same nets.
    ex_stage_outputs o = ex.outputs(in);
    EXPECT_TRUE(lane == 1 ? o.lane_1_busy : o.lane_2_busy) << "lane " << lane;
    o.lane_1_busy = o.lane_2_busy = false;
    EXPECT_TRUE(o == empty) << "lane " << lane;
  }
}

// The core settles the stage's nets in place, where an idle lane keeps the
// zeros it drove before. On random slots, loads, multiplies and resets, the
// nets settled in place, and those of a fresh settle, equal the nets of a
// settle that drives every lane in full, every cycle: also when a lane turns
// idle after driving something and when a product or a load takes an empty
// lane.
TEST(ExStageLane, IdleLanesKeepTheirNetsAsAFullSettleDrivesThem) {
  std::mt19937_64 rng(3);
  const auto tag = [&] { return static_cast<rob_tag>(rng() & 63); };
  const auto slot = [&]() -> issue_port {
    switch (rng() % 6) {
      case 0:
      case 1: return {};
      case 2: return addq(tag(), rng(), rng());
      case 3: return mulq(tag(), rng() & 0xffff, rng() & 0xffff);
      case 4: return load_or_store(rng() % 2 == 0, tag(), rng(), rng(), static_cast<uint32_t>(rng()));
      default: {
        issue_port p = addq(tag(), rng(), rng());
        p.valid = false;
        return p;
      }
    }
  };
  stage ex{};
  ex_stage_outputs nets{};
  unsigned kept = 0, cleared = 0, taken = 0;
  for (int cycle = 0; cycle < 20000; ++cycle) {
    ex_stage_inputs in{.ex_1 = slot(), .ex_2 = slot(), .reset = rng() % 200 == 0};
    // Most empty slots come flagged as such; one without the flag takes
    // the lane's logic.
    in.ex_1_empty = in.ex_1 == issue_port{} && rng() % 4 != 0;
    in.ex_2_empty = in.ex_2 == issue_port{} && rng() % 4 != 0;
    if (rng() % 4 == 0) in.load_result = {.valid = true, .tag = tag(), .value = rng(), .NPC = rng()};
    const bool was_busy_1 = nets.lane_1_busy, was_busy_2 = nets.lane_2_busy;
    ex_stage_outputs full{};
    full.lane_1_busy = full.lane_2_busy = true;  // nothing to keep: every lane is driven
    ex.outputs(in, full);
    ex.outputs(in, nets);
    ASSERT_TRUE(nets == full) << "cycle " << cycle;
    ex_stage_outputs fresh = ex.outputs(in);
    ASSERT_EQ(fresh.lane_1_busy, full.lane_1_busy) << "cycle " << cycle;
    ASSERT_EQ(fresh.lane_2_busy, full.lane_2_busy) << "cycle " << cycle;
    ASSERT_TRUE(fresh == full) << "cycle " << cycle;
    // With no slot flagged, every lane goes through its logic, to the same nets.
    ex_stage_inputs unflagged = in;
    unflagged.ex_1_empty = unflagged.ex_2_empty = false;
    ex_stage_outputs plain = ex.outputs(unflagged);
    plain.lane_1_busy = full.lane_1_busy;
    plain.lane_2_busy = full.lane_2_busy;
    ASSERT_TRUE(plain == full) << "cycle " << cycle;
    for (const auto [empty, was_busy, busy, valid] :
         {std::array{in.ex_1_empty, was_busy_1, nets.lane_1_busy, nets.result_lane_1.valid},
          std::array{in.ex_2_empty, was_busy_2, nets.lane_2_busy, nets.result_lane_2.valid}}) {
      kept += empty && !busy && !was_busy;
      cleared += empty && !busy && was_busy;
      taken += empty && valid;
    }
    ex.rising_edge(in, nets);
  }
  EXPECT_GT(kept, 1000u);
  EXPECT_GT(cleared, 1000u);
  EXPECT_GT(taken, 1000u);
}

// ------------------------------------------------------------ multiplies
TEST(ExStageMult, ProductFourCyclesAfterStart) {
  bench b;
  b.queue_1 = {mulq(0x07, ONES, ONES)};
  b.queue_2 = {mulq_lit(0x08, 1000, 0xff)};
  b.run(8);
  // Both enter their ex_ slots at the end of cycle 0, start in cycle 1 and
  // leave their multiplier in cycle 5.
  EXPECT_EQ(b.cycles_of(1, 0x07), std::vector<size_t>{5});
  EXPECT_EQ(b.cycles_of(2, 0x08), std::vector<size_t>{5});
  const result_lane& r1 = b.out[5].result_lane_1;
  EXPECT_EQ(r1.result, 1u);
  EXPECT_EQ(r1.payload.CPC, 1u);
  EXPECT_EQ(r1.payload.NPC, 0x204u);
  EXPECT_EQ(r1.payload.branch_result, BR_NONE);
  EXPECT_FALSE(r1.payload.mispredict);
  EXPECT_EQ(b.out[5].result_lane_2.result, 255000u);  // literal zero-extended
  // In its own cycle the multiply completes nothing in the lane.
  EXPECT_FALSE(b.out[1].result_lane_1.valid);
  EXPECT_TRUE(b.out[5].issue_stall_1);
  EXPECT_TRUE(b.out[5].issue_stall_2);
}

TEST(ExStageMult, BackToBackMultipliesHoldTheLane) {
  bench b;
  b.queue_1 = {mulq(1, 2, 3), mulq(2, 4, 5), mulq(3, 6, 7), mulq(4, 8, 9), addq(5, 1, 1)};
  b.run(12);
  // Starts in cycles 1..4, products in 5..8; the ADDQ in the slot from cycle 5
  // is refused while the products leave and completes in cycle 9.
  for (rob_tag t = 1; t <= 4; ++t) EXPECT_EQ(b.cycles_of(1, t), std::vector<size_t>{4u + t}) << int(t);
  EXPECT_EQ(b.out[5].result_lane_1.result, 6u);
  EXPECT_EQ(b.out[8].result_lane_1.result, 72u);
  EXPECT_EQ(b.cycles_of(1, 5), std::vector<size_t>{9});
  for (size_t c = 0; c < b.out.size(); ++c) EXPECT_EQ(b.out[c].issue_stall_1, c >= 5 && c <= 8) << c;
}

TEST(ExStageMult, MultiplyRefusedWhileProductLeaves) {
  bench b;
  // A second multiply waits in the slot behind a product and starts once the
  // lane is free: it must not start (and so not leave twice) while refused.
  b.queue_1 = {mulq(1, 3, 3), addq(9, 0, 0), addq(9, 0, 0), addq(9, 0, 0), mulq(2, 5, 5)};
  b.run(14);
  EXPECT_EQ(b.cycles_of(1, 1), std::vector<size_t>{5});
  // mulq(2) is in the slot in cycle 5 (refused), starts in cycle 6, leaves in 10.
  EXPECT_EQ(b.cycles_of(1, 2), std::vector<size_t>{10});
  EXPECT_EQ(b.out[10].result_lane_1.result, 25u);
}

// ------------------------------------------------------------ arbitration
TEST(ExStageArbiter, ProductOutranksBranchInLane1) {
  bench b;
  b.queue_1 = {mulq(1, 6, 7), addq(2, 0, 0), addq(3, 0, 0), addq(4, 0, 0),
               cond_branch(0x39, 0, 8, 0x2000, 0x2000, 0x0c)};
  b.run(8);
  // Cycle 5: the branch is in the slot, the product takes the lane.
  EXPECT_EQ(b.out[5].result_lane_1.tag, 1u);
  EXPECT_EQ(b.out[5].result_lane_1.result, 42u);
  EXPECT_EQ(b.out[5].result_lane_1.payload.branch_result, BR_NONE);
  EXPECT_FALSE(b.out[5].result_lane_1.payload.mispredict);
  EXPECT_TRUE(b.out[5].issue_stall_1);
  // pht_index is always the slot's, whoever wins.
  EXPECT_EQ(b.out[5].result_lane_1.payload.pht_index, 0x33u);
  // The branch completes in the next cycle, mispredict and all.
  EXPECT_EQ(b.cycles_of(1, 0x0c), std::vector<size_t>{6});
  EXPECT_TRUE(b.out[6].result_lane_1.payload.mispredict);
  EXPECT_EQ(b.out[6].result_lane_1.payload.branch_result, BR_TAKEN);
}

TEST(ExStageArbiter, LoadOutranksProductWhichOutranksOwnInstruction) {
  bench b;
  b.queue_2 = {mulq(0x01, 11, 3), mulq(0x02, 5, 5), addq(0x09, 0, 0),
               addq(0x09, 0, 0),  addq(0x03, 1, 2), addq(0x04, 3, 4)};
  // Load results arrive in cycles 5, 6, 7 while the first product is ready in 5.
  b.loads.resize(12);
  for (size_t c = 5; c <= 7; ++c) b.loads[c] = {true, static_cast<rob_tag>(0x40 + c), 0x1000 + c};
  b.run(12);
  for (size_t c = 5; c <= 7; ++c) {
    const result_lane& r = b.out[c].result_lane_2;
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.tag, static_cast<rob_tag>(0x40 + c));
    EXPECT_EQ(r.result, 0x1000 + c);
    EXPECT_EQ(r.payload.CPC, 0x1000 + c);
    EXPECT_EQ(r.payload.branch_result, BR_NONE);
    EXPECT_FALSE(r.payload.mispredict);
    EXPECT_TRUE(b.out[c].issue_stall_2);
  }
  // The frozen product leaves in the first cycle without a load, the second
  // multiply right behind it, then the ADDQ that waited in the slot since cycle 5.
  EXPECT_EQ(b.cycles_of(2, 0x01), std::vector<size_t>{8});
  EXPECT_EQ(b.out[8].result_lane_2.result, 33u);
  EXPECT_EQ(b.cycles_of(2, 0x02), std::vector<size_t>{9});
  EXPECT_EQ(b.out[9].result_lane_2.result, 25u);
  EXPECT_EQ(b.cycles_of(2, 0x03), std::vector<size_t>{10});
  EXPECT_EQ(b.cycles_of(2, 0x04), std::vector<size_t>{11});
  // Lane 1 is untouched by lane 2's loads and products.
  for (const ex_stage_outputs& o : b.out) EXPECT_FALSE(o.issue_stall_1);
}

TEST(ExStageArbiter, LoadAndProductInOneCycleHoldsOnlyThatCycle) {
  bench b;
  b.queue_2 = {mulq(0x01, 7, 6)};
  b.loads.resize(8);
  b.loads[5] = {true, 0x2a, 99};
  b.run(8);
  EXPECT_EQ(b.cycles_of(2, 0x2a), std::vector<size_t>{5});
  EXPECT_EQ(b.cycles_of(2, 0x01), std::vector<size_t>{6});
  EXPECT_EQ(b.out[6].result_lane_2.result, 42u);
}

TEST(ExStageArbiter, LoadWithoutProductDoesNotFreezeMultiplier) {
  bench b;
  // Product due in cycle 5; a load in cycle 4 must not delay it.
  b.queue_2 = {mulq(0x01, 7, 6)};
  b.loads.resize(8);
  b.loads[4] = {true, 0x2a, 99};
  b.run(8);
  EXPECT_EQ(b.cycles_of(2, 0x2a), std::vector<size_t>{4});
  EXPECT_EQ(b.cycles_of(2, 0x01), std::vector<size_t>{5});
}

TEST(ExStageArbiter, LoadTakesLaneFromItsOwnInstruction) {
  bench b;
  // A store and a HALT wait in slot 2 while loads take the lane.
  issue_port halt = addq(0x31, 0, 0);
  halt.inst.IR = HALT_WORD;
  b.queue_2 = {load_or_store(true, 0x20, 0xbeef, 0x100, 8), halt};
  b.loads.resize(6);
  b.loads[1] = {true, 0x41, 1};
  b.loads[2] = {true, 0x42, 2};
  b.run(6);
  // While refused the store sends nothing to the queue.
  EXPECT_FALSE(b.out[1].ex_mem_lane_2.valid);
  EXPECT_FALSE(b.out[2].ex_mem_lane_2.valid);
  EXPECT_TRUE(b.out[3].ex_mem_lane_2.valid);
  EXPECT_EQ(b.out[3].ex_mem_lane_2.address, 0x108u);
  EXPECT_EQ(b.out[3].ex_mem_lane_2.data, 0xbeefu);
  EXPECT_EQ(b.cycles_of(2, 0x20), std::vector<size_t>{3});
  EXPECT_EQ(b.cycles_of(2, 0x31), std::vector<size_t>{4});
  EXPECT_EQ(b.out[4].result_lane_2.payload.branch_result, BR_HALT);
  // A load result in a cycle whose slot is empty still raises the stall.
  b.loads.push_back({true, 0x43, 3});
  b.cycle();
  EXPECT_TRUE(b.out.back().issue_stall_2);
  EXPECT_TRUE(b.out.back().result_lane_2.valid);
}

TEST(ExStageArbiter, LoadResultCarriesTheLoadsOwnNpc) {
  bench b;
  // The last multiplier stage holds another instruction's NPC (0x504) when the
  // loads return; each load's result shows its own next PC, which its
  // writeback line prints.
  b.queue_2 = {addq(0x01, 0, 0, 0x504)};
  b.loads.resize(7);
  b.loads[5] = {true, 0x2a, 1, 0x120};
  b.loads[6] = {true, 0x2b, 1, 0x124};
  b.run(7);
  EXPECT_EQ(b.out[5].result_lane_2.payload.NPC, 0x120u);
  EXPECT_EQ(b.out[6].result_lane_2.payload.NPC, 0x124u);
}

// ---------------------------------------------------------------- reset
TEST(ExStageReset, ResetDropsMultipliesInFlight) {
  bench b;
  b.queue_1 = {mulq(1, 2, 3), mulq(2, 2, 3)};
  b.queue_2 = {mulq(3, 2, 3)};
  b.run(3);       // mulq 1 and 3 started in cycle 1, mulq 2 in cycle 2
  b.cycle(true);  // a flush edge: the ex_ slots and the multipliers clear
  b.run(8);
  for (const ex_stage_outputs& o : b.out) {
    EXPECT_FALSE(o.result_lane_1.valid);
    EXPECT_FALSE(o.result_lane_2.valid);
    EXPECT_FALSE(o.issue_stall_1);
    EXPECT_FALSE(o.issue_stall_2);
  }
}

TEST(ExStageReset, MultiplyInSlotAtResetEdgeDoesNotStart) {
  bench b;
  b.queue_1 = {mulq(1, 2, 3)};
  b.cycle();      // mulq enters the slot
  b.cycle(true);  // its start cycle is the reset cycle
  b.run(8);
  EXPECT_TRUE(b.cycles_of(1, 1).empty());
}

TEST(ExStageReset, ProductAtResetIsGoneAfterIt) {
  bench b;
  b.queue_2 = {mulq(1, 2, 3)};
  b.loads.resize(20);
  for (size_t c = 5; c < 20; ++c) b.loads[c] = {true, 0x44, 0};
  b.run(7);  // the product waits frozen behind loads
  EXPECT_TRUE(b.ex.outputs({.load_result = b.loads[7]}).mult_hold_2);
  b.cycle(true);
  b.loads.assign(b.loads.size(), lsq_load_result{});
  b.run(6);
  EXPECT_TRUE(b.cycles_of(2, 1).empty());
  for (size_t c = 8; c < b.out.size(); ++c) EXPECT_FALSE(b.out[c].issue_stall_2) << c;
}

}  // namespace
