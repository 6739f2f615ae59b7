// The in-order core's stages, each through its ports: the decode stage's
// destinations and flags (HALT raising halt alone among them), the register
// file's write-through and register 31, the operand selection and the
// single-cycle MULQ, the eight branch conditions, the memory stage's request
// and result, and the write-back value. The shared ALU, decoder table and
// branch-condition unit are tested on their own (isa_test, id_stage_test).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "base/ex_stage.h"
#include "base/id_stage.h"
#include "base/mem_stage.h"
#include "base/regfile.h"
#include "base/wb_stage.h"

using namespace coresim;
using namespace coresim::base;

namespace {

// An integer-operate word: opcode, Ra, Rb (or the literal when lit), function, Rc.
constexpr uint32_t operate(uint32_t op, uint32_t ra, uint32_t rb_or_lit, uint32_t func, uint32_t rc,
                           bool lit = false) {
  // Shifts bind tighter than the bitwise OR, so each field lands in place before merging. Bit 12
  // tells a literal (bits 20 to 13) from a register number (bits 20 to 16). Nothing is masked: a
  // literal above 255 would spill into Ra, and a function above 0x7f into bit 12. For example,
  // operate(0x10, 1, 255, 0x20, 2, true) gives 0x403ff402.
  return op << 26 | ra << 21 | (lit ? (rb_or_lit << 13 | 1u << 12) : rb_or_lit << 16) | func << 5 | rc;
}
// A memory-format word: opcode, Ra, Rb, 16-bit displacement.
constexpr uint32_t memory_format(uint32_t op, uint32_t ra, uint32_t rb, uint32_t disp) {
  // The mask lets a caller pass a negative displacement as a wide two's complement value without
  // its upper ones overwriting Rb and the fields above it. With 0x8000, opcode 0x29, Ra 1 and Rb 2
  // the word is 0xa4228000.
  return op << 26 | ra << 21 | rb << 16 | (disp & 0xffff);
}

// ------------------------------------------------------------ decode stage

TEST(BaseDecodeStage, DestinationsAndFlagsByRow) {
  // The word, the destination the stage chooses, and illegal / valid / halt.
  struct row {
    const char* name;
    uint32_t IR;
    // False models an empty slot, in which the word must be ignored.
    bool fetch_valid;
    // 31 stands for no destination, since writes to that register have no effect.
    uint8_t dest;
    bool illegal, valid, halt;
    // Expected operand selections. They are checked for illegal words too, so a rejected
    // instruction still has defined selects.
    uint8_t opa, opb;
  };
  // An illegal word does not always lose its destination: ADDL still reports Rc = 3 and LDL Ra =
  // 5, while opcodes 0x01 and 0x18 report 31. What marks them unusable is the valid flag, false in
  // each illegal row. RET reports 31 because that is the Ra encoded in 0x6bfa8001, whereas BEQ
  // reports 31 although its Ra field holds 1.
  const row rows[] = {
      // clang-format off
      {"HALT raises halt alone", HALT_WORD, true, 31, false, true, true, REGA_VALUE, REGB_VALUE},
      {"CALL_PAL 0x554", 0x00000554, true, 31, true, false, false, REGA_VALUE, REGB_VALUE},
      {"opcode 0x01", 0x07ffffff, true, 31, true, false, false, REGA_VALUE, REGB_VALUE},
      {"NOP (BIS r31, r31, r31)", NOP_WORD, true, 31, false, true, false, REGA_VALUE, REGB_VALUE},
      {"ADDL: illegal, keeps Rc", operate(0x10, 1, 2, 0x00, 3), true, 3, true, false, false, REGA_VALUE, REGB_VALUE},
      {"illegal function with a literal", operate(0x12, 1, 200, 0x30, 9, true), true, 9, true, false, false,
       REGA_VALUE, LITERAL},
      {"opcode 0x16: illegal, keeps Rc", operate(0x16, 1, 2, 0x20, 4), true, 4, true, false, false, REGA_VALUE,
       REGB_VALUE},
      {"LDL: illegal, keeps Ra", memory_format(0x28, 5, 6, 0), true, 5, true, false, false, MEM_OFFSET, REGB_VALUE},
      {"LDAH: illegal, keeps Ra", memory_format(0x09, 7, 6, 1), true, 7, true, false, false, MEM_OFFSET,
       REGB_VALUE},
      {"opcode 0x18", memory_format(0x18, 5, 6, 0), true, 31, true, false, false, REGA_VALUE, REGB_VALUE},
      {"FBEQ", memory_format(0x31, 5, 0, 4), true, 31, true, false, false, NEXT_PC, BRANCH_OFFSET},
      {"LDA writes Ra", memory_format(0x08, 5, 6, 1), true, 5, false, true, false, MEM_OFFSET, REGB_VALUE},
      {"STQ writes nothing", memory_format(0x2d, 5, 6, 8), true, 31, false, true, false, MEM_OFFSET, REGB_VALUE},
      {"RET writes Ra", 0x6bfa8001, true, 31, false, true, false, ALIGN_MASK, REGB_VALUE},
      {"JSR writes Ra", 0x6b5b4000, true, 26, false, true, false, ALIGN_MASK, REGB_VALUE},
      {"BSR writes Ra", 0xd3400004, true, 26, false, true, false, NEXT_PC, BRANCH_OFFSET},
      {"BEQ writes nothing", 0xe4200004, true, 31, false, true, false, NEXT_PC, BRANCH_OFFSET},
      {"opcode 0x1d does nothing", memory_format(0x1d, 5, 6, 0), true, 31, false, true, false, REGA_VALUE,
       REGB_VALUE},
      {"empty slot with an ADDQ word", operate(0x10, 1, 2, 0x20, 3), false, 31, false, false, false, REGA_VALUE,
       REGB_VALUE},
      {"empty slot with an illegal word", operate(0x10, 1, 2, 0x00, 3), false, 31, false, false, false,
       REGA_VALUE, REGB_VALUE},
      // clang-format on
  };
  // The stage can be const because computing outputs changes no state; only a clock edge does. The
  // rows are therefore independent of their order.
  const id_stage stage;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const id_stage_outputs o = stage.outputs({.if_id_IR = r.IR, .if_id_valid_inst = r.fetch_valid});
    EXPECT_EQ(o.decoded.dest_reg_idx, r.dest);
    EXPECT_EQ(o.decoded.illegal, r.illegal);
    // Valid needs both an occupied slot and a legal word. In the last two rows it is false with
    // illegal false as well, so an empty slot never reports an illegal instruction.
    EXPECT_EQ(o.valid_inst, r.valid);
    EXPECT_EQ(o.decoded.halt, r.halt);
    EXPECT_EQ(o.decoded.opa_select, r.opa);
    EXPECT_EQ(o.decoded.opb_select, r.opb);
  }
}

// An empty slot settles to the decoder's defaults without a decode: every
// control field, whatever the word, while the register file is still read at
// the word's Ra and Rb (the values travel into ID/EX as in any cycle).
TEST(BaseDecodeStage, EmptySlotGivesTheDefaultsAndStillReadsRegisters) {
  id_stage stage;
  // The register file has one write port, so loading two registers takes two edges. Distinct
  // values make swapped read ports visible below.
  stage.rising_edge({.write_enable = true, .write_idx = 1, .write_data = 11});
  stage.rising_edge({.write_enable = true, .write_idx = 2, .write_data = 22});
  // The mix covers a halt, a legal and an illegal operate word, a load, a store, a jump, an
  // unconditional and a conditional branch, so that a decode leaking through an empty slot would
  // show in different control fields.
  const uint32_t words[] = {HALT_WORD,
                            operate(0x10, 1, 2, 0x20, 3),
                            operate(0x10, 1, 2, 0x00, 3),
                            memory_format(0x29, 1, 2, 8),
                            memory_format(0x2d, 1, 2, 8),
                            0x6b5b4000,
                            0xd3400004,
                            0xe4200004};
  for (const uint32_t IR : words) {
    SCOPED_TRACE(::testing::Message() << "word 0x" << std::hex << IR);
    const id_stage_outputs empty = stage.outputs({.if_id_IR = IR, .if_id_valid_inst = false});
    EXPECT_EQ(empty.decoded, decoded_inst{});
    EXPECT_FALSE(empty.valid_inst);
    // The same word in an occupied slot serves as the reference for the register reads, whichever
    // registers its Ra and Rb fields name.
    const id_stage_outputs full = stage.outputs({.if_id_IR = IR, .if_id_valid_inst = true});
    EXPECT_EQ(empty.read_value_a, full.read_value_a);
    EXPECT_EQ(empty.read_value_b, full.read_value_b);
  }
  // Ra = r1, Rb = r2, and the write port passes through in an empty slot too.
  const id_stage_outputs o = stage.outputs({.if_id_IR = operate(0x10, 1, 2, 0x20, 3),
                                            .if_id_valid_inst = false,
                                            .write_enable = true,
                                            .write_idx = 2,
                                            .write_data = 99});
  // Comparing two reads with each other would also pass if both were wrong in the same way, so
  // these checks use known numbers: 11 was stored in r1, and 99 comes from the write port in place
  // of the 22 stored in r2.
  EXPECT_EQ(o.read_value_a, 11u);
  EXPECT_EQ(o.read_value_b, 99u);
}

// ------------------------------------------------------------- register file

TEST(BaseRegfile, WriteThroughRegister31AndTheEdge) {
  regfile rf;
  // Registers 5 and 6 get different contents so that a read of the wrong index, or crossed ports,
  // cannot pass unnoticed.
  rf.rising_edge({.write_enable = true, .write_idx = 6, .write_data = 66});
  rf.rising_edge({.write_enable = true, .write_idx = 5, .write_data = 55});
  struct row {
    const char* name;
    regfile_inputs in;
    uint64_t a, b;
  };
  // These rows only read, with no clock edge between them, so a write shown on the port is
  // forwarded but not stored. That is why the third row still expects 55 after the second one has
  // seen 7 on register 5.
  const row rows[] = {
      {"stored values", {.read_idx_a = 5, .read_idx_b = 6}, 55, 66},
      {"write-through on the written index only",
       {.read_idx_a = 5, .read_idx_b = 6, .write_enable = true, .write_idx = 5, .write_data = 7},
       7,
       66},
      {"no enable: index and data have no effect",
       {.read_idx_a = 5, .read_idx_b = 5, .write_enable = false, .write_idx = 5, .write_data = 7},
       55,
       55},
      {"register 31 reads 0 while written",
       {.read_idx_a = 31, .read_idx_b = 6, .write_enable = true, .write_idx = 31, .write_data = 9},
       0,
       66},
      {"registers never written read 0", {.read_idx_a = 0, .read_idx_b = 30}, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const regfile_outputs o = rf.read_values(r.in);
    EXPECT_EQ(o.read_value_a, r.a);
    EXPECT_EQ(o.read_value_b, r.b);
  }
  // A write of 31 leaves 31 reading 0; a write without enable stores nothing.
  rf.rising_edge({.write_enable = true, .write_idx = 31, .write_data = 9});
  // Had this been stored, register 5 would read 1 in the next check instead of 55.
  rf.rising_edge({.write_enable = false, .write_idx = 5, .write_data = 1});
  // The write port is idle here, so the values come from storage and not from forwarding. The
  // parentheses around the expected value keep its comma from splitting the macro's arguments.
  EXPECT_EQ(rf.read_values({.read_idx_a = 31, .read_idx_b = 5}), (regfile_outputs{0, 55}));
}

// ------------------------------------------------------------ execute stage

TEST(BaseExStage, OperandsTargetsAndTakeBranch) {
  struct row {
    const char* name;
    // The decoded fields are set by hand, so these rows do not depend on the decode stage. Fields
    // left out keep their defaults, which select registers A and B and addition.
    ex_stage_inputs in;
    uint64_t result;
    bool take;
  };
  // Worked results: 1 + 255 = 256, where sign extension would give 0; 0x10000 - 0x8000 = 0x8000;
  // 0x104 - 1 * 4 = 0x100, as branch displacements count words from the next PC; 0x1003 with its
  // low two bits cleared is 0x1000; 0x20 + 4 * 4 = 0x30, not taken because BEQ sees 1. Operand B
  // code 3 selects no real source and yields the marker 0xbaadbeefdeadbeef, to which operand A
  // adds 1.
  const row rows[] = {
      {"literal 255 is not negative",
       {.id_ex_IR = operate(0x10, 1, 255, 0x20, 2, true),
        .id_ex_rega = 1,
        .id_ex_decoded = {.opb_select = LITERAL}},
       256,
       false},
      {"memory displacement 0x8000 is -32768",
       {.id_ex_IR = memory_format(0x29, 1, 2, 0x8000),
        .id_ex_regb = 0x10000,
        .id_ex_decoded = {.opa_select = MEM_OFFSET}},
       0x8000,
       false},
      {"BR with displacement all ones goes back one instruction",
       {.id_ex_IR = 0xc3ffffff,
        .id_ex_NPC = 0x104,
        .id_ex_decoded = {.opa_select = NEXT_PC, .opb_select = BRANCH_OFFSET, .uncond_branch = true}},
       0x100,
       true},
      {"jump through 0x1003 goes to 0x1000",
       {.id_ex_IR = 0x6be10000,
        .id_ex_regb = 0x1003,
        .id_ex_decoded = {.opa_select = ALIGN_MASK, .alu_func = ALU_AND, .uncond_branch = true}},
       0x1000,
       true},
      {"a failing conditional branch keeps its target",
       {.id_ex_IR = 0xe4200004,
        .id_ex_NPC = 0x20,
        .id_ex_rega = 1,
        .id_ex_decoded = {.opa_select = NEXT_PC, .opb_select = BRANCH_OFFSET, .cond_branch = true}},
       0x30,
       false},
      {"MULQ in one cycle",
       {.id_ex_IR = operate(0x13, 1, 2, 0x20, 3),
        .id_ex_rega = 6,
        .id_ex_regb = 7,
        .id_ex_decoded = {.alu_func = ALU_MULQ}},
       42,
       false},
      {"operand B code 3",
       {.id_ex_IR = 0, .id_ex_rega = 1, .id_ex_decoded = {.opb_select = 3}},
       0xbaadbeefdeadbef0,
       false},
  };
  const ex_stage ex;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const ex_stage_outputs o = ex.outputs(r.in);
    // For branches and jumps the ALU result is the target address, so one field covers both
    // arithmetic and control flow.
    EXPECT_EQ(o.alu_result, r.result);
    EXPECT_EQ(o.take_branch, r.take);
  }
}

TEST(BaseExStage, EightBranchConditions) {
  // Columns: 0, 1, 2, -1, most negative, a positive even value.
  constexpr uint64_t values[] = {0, 1, 2, ~uint64_t{0}, uint64_t{1} << 63, 0x7ffffffffffffffe};
  struct row {
    const char* name;
    uint32_t opcode;
    // Indexed in step with the values array: a value added there needs a matching column here, or
    // the loop reads past the end.
    bool taken[6];
  };
  // Opcodes that differ by 4 are opposites, so their rows are complements, for example BLT and
  // BGE. The most negative value is even, so it takes BLBC as well as BLT, while -1 is odd and
  // takes BLBS.
  const row rows[] = {
      {"BLBC", 0x38, {1, 0, 1, 0, 1, 1}}, {"BEQ", 0x39, {1, 0, 0, 0, 0, 0}},
      {"BLT", 0x3a, {0, 0, 0, 1, 1, 0}},  {"BLE", 0x3b, {1, 0, 0, 1, 1, 0}},
      {"BLBS", 0x3c, {0, 1, 0, 1, 0, 0}}, {"BNE", 0x3d, {0, 1, 1, 1, 1, 1}},
      {"BGE", 0x3e, {1, 1, 1, 0, 0, 1}},  {"BGT", 0x3f, {0, 1, 1, 0, 0, 1}},
  };
  const ex_stage ex;
  for (const row& r : rows) {
    for (std::size_t k = 0; k < std::size(values); ++k) {
      SCOPED_TRACE(::testing::Message() << r.name << " of 0x" << std::hex << values[k]);
      // The word holds the opcode, Ra = 1 and a displacement of 2, so the target is 0x40 + 2 * 4 =
      // 0x48.
      const ex_stage_inputs in{
          .id_ex_IR = r.opcode << 26 | 1u << 21 | 2,
          .id_ex_NPC = 0x40,
          .id_ex_rega = values[k],
          .id_ex_decoded = {.opa_select = NEXT_PC, .opb_select = BRANCH_OFFSET, .cond_branch = true}};
      // The condition is checked first by itself and then through the full outputs, which
      // separates a wrong condition from a wrong use of it.
      EXPECT_EQ(ex.branch_condition(in), r.taken[k]);
      const ex_stage_outputs o = ex.outputs(in);
      EXPECT_EQ(o.take_branch, r.taken[k]);
      // The target is the same whether or not the branch is taken.
      EXPECT_EQ(o.alu_result, 0x48u);
      // Without the conditional-branch bit the condition has no effect.
      EXPECT_FALSE(ex.outputs({.id_ex_IR = in.id_ex_IR, .id_ex_rega = values[k]}).take_branch);
    }
  }
}

// ----------------------------------------------------- memory and write-back

TEST(BaseMemStage, RequestAndResult) {
  const mem_stage m;
  struct row {
    bool rd, wr;
    uint8_t command;
  };
  // With both bits set the store wins on the bus, yet the stage result still follows the read bit
  // and is the memory data.
  const row rows[] = {
      {false, false, BUS_IDLE}, {true, false, BUS_LOAD}, {false, true, BUS_STORE}, {true, true, BUS_STORE}};
  for (const row& r : rows) {
    const mem_stage_request_inputs in{
        .ex_mem_rd_mem = r.rd, .ex_mem_wr_mem = r.wr, .ex_mem_alu_result = 0x108, .ex_mem_rega = 77};
    // Address and store data are expected even with an idle command, so the command alone tells
    // whether they mean anything.
    EXPECT_EQ(m.mem_stage_request(in), (mem_stage_bus_request{r.command, 0x108, 77})) << r.rd << r.wr;
    // The read bit alone picks the memory's data over the ALU result.
    EXPECT_EQ(m.outputs(in, {.mem_load_data = 5}).mem_stage_result, r.rd ? 5u : 0x108u) << r.rd << r.wr;
  }
}

TEST(BaseWbStage, LinkValueOfATakenBranchAndNoWriteTo31) {
  const wb_stage wb;
  struct row {
    const char* name;
    wb_stage_inputs in;
    // Expected write enable, register index and data, in that order.
    wb_stage_outputs out;
  };
  // A taken branch selects the next PC, 0x10, over the result 0x400. For destination 31 only the
  // enable drops; index and data still pass through. The register 0 row guards against treating
  // index 0 as no destination.
  const row rows[] = {
      {"taken BSR writes its next PC",
       {.mem_wb_NPC = 0x10, .mem_wb_dest_reg_idx = 26, .mem_wb_take_branch = true, .mem_wb_result = 0x400},
       {true, 26, 0x10}},
      {"result", {.mem_wb_NPC = 0x10, .mem_wb_dest_reg_idx = 3, .mem_wb_result = 0x400}, {true, 3, 0x400}},
      {"taken conditional branch: destination 31",
       {.mem_wb_NPC = 0x10, .mem_wb_dest_reg_idx = 31, .mem_wb_take_branch = true, .mem_wb_result = 0x400},
       {false, 31, 0x10}},
      {"register 0 is written", {.mem_wb_dest_reg_idx = 0, .mem_wb_result = 9}, {true, 0, 9}},
  };
  for (const row& r : rows) EXPECT_EQ(wb.outputs(r.in), r.out) << r.name;
}

}  // namespace
