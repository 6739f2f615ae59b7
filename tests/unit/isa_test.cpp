// The instruction set's shared blocks on their own: the ALU of each core
// (they differ in MULQ alone), the branch-condition unit, the operand
// multiplexers' edge cases and the decoder's one difference between the cores,
// the HALT row. The decoder's table is id_stage_test.cpp's.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "isa/alu.h"
#include "isa/brcond.h"
#include "isa/decoder.h"
#include "isa/operand_mux.h"

using namespace coresim;

namespace {

// Read as signed this is -1, read as unsigned the largest value, so one constant separates the two
// kinds of comparison: against 0, CMPLT gives 1 and CMPULT gives 0.
constexpr uint64_t ONES = ~uint64_t{0};
// Only the sign bit is set, which tells the right shifts apart: by 63, SRL gives 1 and SRA gives
// ONES.
constexpr uint64_t MIN64 = 0x8000'0000'0000'0000ull;
constexpr uint64_t MAX64 = 0x7fff'ffff'ffff'ffffull;

// ---------------------------------------------------------------------- ALU
struct alu_case {
  uint8_t func;
  uint64_t a, b, expected;
};

// Every function but MULQ, the same in both cores' ALUs.
TEST(Alu, EveryFunction) {
  // Operands are chosen so that a mistaken operation or operand order shows. BIC of 0xff and 0x0f
  // is 0xf0, but with the operands swapped it would be 0. Shift counts of 64 and above must wrap:
  // 64 + 4 shifts by 4, so SRL turns 0x80 into 0x8.
  const std::vector<alu_case> cases = {
      {ALU_ADDQ, 5, 7, 12},
      {ALU_ADDQ, ONES, 2, 1},  // wraps
      {ALU_SUBQ, 0, 1, ONES},
      {ALU_SUBQ, 10, 3, 7},
      {ALU_AND, 0xff00ff00, 0x0ff00ff0, 0x0f000f00},
      {ALU_BIC, 0xff, 0x0f, 0xf0},
      {ALU_BIS, 0xf0, 0x0f, 0xff},
      {ALU_ORNOT, 0, 0xff, ~uint64_t{0xff}},
      {ALU_ORNOT, 0xff00, 0x0ff0, ~uint64_t{0x0ff0} | 0xff00},
      {ALU_XOR, 0xff, 0x0f, 0xf0},
      {ALU_EQV, 0xff, 0x0f, ~uint64_t{0xf0}},
      // shifts: only B[5:0] counts
      {ALU_SRL, MIN64, 63, 1},
      {ALU_SRL, 0x1234, 0, 0x1234},
      {ALU_SRL, 0x1234, 64, 0x1234},
      {ALU_SRL, 0x80, 64 + 4, 0x8},
      {ALU_SRL, ONES, 4, 0x0fff'ffff'ffff'ffffull},
      {ALU_SLL, 1, 63, MIN64},
      {ALU_SLL, 0x1234, 0, 0x1234},
      {ALU_SLL, 0x1234, 64 + 4, 0x12340},
      {ALU_SRA, MIN64, 63, ONES},
      {ALU_SRA, MIN64, 0, MIN64},
      {ALU_SRA, MIN64, 64, MIN64},
      {ALU_SRA, MIN64, 4, 0xf800'0000'0000'0000ull},
      {ALU_SRA, 0xffff'ffff'ffff'ff00ull, 8, ONES},
      {ALU_SRA, MAX64, 63, 0},
      {ALU_SRA, MAX64, 1, 0x3fff'ffff'ffff'ffffull},
      {ALU_SRA, 0x7000000000000000, 60, 7},
      {ALU_CMPEQ, 7, 7, 1},
      {ALU_CMPEQ, 7, 8, 0},
      {ALU_CMPLT, ONES, 0, 1},  // -1 < 0
      {ALU_CMPLT, 0, ONES, 0},
      {ALU_CMPLT, MIN64, MAX64, 1},
      {ALU_CMPLT, MIN64, MIN64 + 1, 1},
      {ALU_CMPLT, 5, 5, 0},
      {ALU_CMPLT, 3, 5, 1},
      {ALU_CMPLT, ONES - 4, ONES - 2, 1},  // -5 < -3
      {ALU_CMPLE, 5, 5, 1},
      {ALU_CMPLE, ONES, 0, 1},
      {ALU_CMPLE, 0, ONES, 0},
      {ALU_CMPULT, ONES, 0, 0},
      {ALU_CMPULT, 0, ONES, 1},
      {ALU_CMPULT, 5, 5, 0},
      {ALU_CMPULE, 5, 5, 1},
      {ALU_CMPULE, ONES, 0, 0},
      {ALU_CMPULE, MAX64, MIN64, 1},
      // a jump target: the word address of Rb
      {ALU_AND, ~uint64_t{3}, 0x1237, 0x1234},
  };
  // The two instantiations share every expected value, so a row that fails for just one of them
  // points at code that depends on the template parameter.
  const alu<mulq_unit::multiplier> ooo_alu{};
  const alu<mulq_unit::alu> base_alu{};
  for (const alu_case& c : cases) {
    // The cast matters because a uint8_t would be streamed as a character. std::hex comes after
    // the function code, so that stays decimal while both operands print in hex.
    SCOPED_TRACE(::testing::Message() << "func " << int(c.func) << " a " << std::hex << c.a << " b " << c.b);
    EXPECT_EQ(ooo_alu.result({.opa = c.a, .opb = c.b, .func = c.func}), c.expected);
    EXPECT_EQ(base_alu.result({.opa = c.a, .opb = c.b, .func = c.func}), c.expected);
  }
}

TEST(Alu, MulqMultipliesOnlyWhereTheAluComputesIt) {
  // The product keeps its low 64 bits. 2^32 times 2^32 is 2^64, which leaves 0, and multiplying by
  // 0x10 pushes the top hex digit out. ONES times ONES is -1 times -1, so 1.
  const std::vector<alu_case> cases = {
      {ALU_MULQ, uint64_t{1} << 32, uint64_t{1} << 32, 0},
      {ALU_MULQ, ONES, ONES, 1},
      {ALU_MULQ, 0x123456789abcdef1, 0x10, 0x23456789abcdef10},
      {ALU_MULQ, 3, ONES - 1, ONES - 5},  // 3 * -2 = -6
  };
  for (const alu_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "a " << std::hex << c.a << " b " << c.b);
    EXPECT_EQ(alu<mulq_unit::alu>{}.result({.opa = c.a, .opb = c.b, .func = ALU_MULQ}), c.expected);
    // With the multiplier setting the result is the marker whatever the operands are, so a product
    // can't be mistaken for this ALU's output.
    EXPECT_EQ(alu<mulq_unit::multiplier>{}.result({.opa = c.a, .opb = c.b, .func = ALU_MULQ}),
              ALU_NO_OPERATION);
  }
}

TEST(Alu, CodesWithoutOperationGiveMarker) {
  // The marker is written out as a number here, so changing its value fails this test even if the
  // named constant changes with it.
  for (uint8_t f = 17; f < 32; ++f) {
    EXPECT_EQ(alu<mulq_unit::multiplier>{}.result({.opa = 1, .opb = 2, .func = f}), 0xdeadbeef'baadbeefull)
        << int(f);
    EXPECT_EQ(alu<mulq_unit::alu>{}.result({.opa = 1, .opb = 2, .func = f}), 0xdeadbeef'baadbeefull)
        << int(f);
  }
}

// ------------------------------------------------------------------- brcond
struct brcond_case {
  // Adding 4 to a code inverts its test: 1 is BEQ and 5 is BNE, 2 is BLT and 6 is BGE.
  uint8_t func;  // IR[28:26]
  uint64_t value;
  bool taken;
};

TEST(Brcond, EveryTest) {
  // Each code has at least one taken and one untaken row. Zero separates BLT from BLE and BGE from
  // BGT, and MIN64 checks that the value is read as signed.
  const std::vector<brcond_case> cases = {
      {0, 2, true},     {0, 1, false},                         // BLBC: bit 0 only
      {1, 0, true},     {1, 1, false},                         // BEQ
      {2, MIN64, true}, {2, MAX64, false}, {2, 0, false},      // BLT
      {3, 0, true},     {3, ONES, true},   {3, 1, false},      // BLE
      {4, 3, true},     {4, 2, false},                         // BLBS
      {5, 0, false},    {5, MIN64, true},                      // BNE
      {6, 0, true},     {6, ONES, false},  {6, 1, true},       // BGE
      {7, 0, false},    {7, 1, true},      {7, MIN64, false},  // BGT
  };
  const brcond unit{};
  for (const brcond_case& c : cases) {
    EXPECT_EQ(unit.condition(c.value, c.func), c.taken) << "func " << int(c.func) << " value " << c.value;
  }
}

// ------------------------------------------------------- operand multiplexers
TEST(OperandMux, DisplacementsLiteralAndFillers) {
  struct row {
    const char* name;
    // Fields a row leaves out keep their defaults, and the first row relies on this: with no
    // select given, both multiplexers pass the registers.
    operand_mux_inputs in;
    uint64_t opa, opb;
  };
  // Branch displacements are 21 bits, sign-extended and multiplied by 4: all ones is -1, giving
  // -4, and 0xfffff gives 0x3ffffc. The literal is zero-extended instead, so 0xff stays 255.
  const row rows[] = {
      {"registers", {.rega = 1, .regb = 2}, 1, 2},
      {"literal 255 is not negative", {.opb_select = LITERAL, .IR = 0x403ff403}, 0, 255},
      {"memory displacement 0x8000 is -32768",
       {.opa_select = MEM_OFFSET, .IR = 0xa4228000},
       ~uint64_t{0x7fff},
       0},
      {"branch displacement all ones is -4",
       {.opa_select = NEXT_PC, .opb_select = BRANCH_OFFSET, .IR = 0xc3ffffff, .NPC = 0x104},
       0x104,
       ~uint64_t{3}},
      {"largest forward branch displacement", {.opb_select = BRANCH_OFFSET, .IR = 0xc3efffff}, 0, 0x3ffffc},
      {"align mask and operand B code 3",
       {.opa_select = ALIGN_MASK, .opb_select = 3},
       ~uint64_t{3},
       OPB_NO_SOURCE},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Both multiplexers see the same inputs, so a row that sets one select also checks that the
    // other side keeps its default source.
    EXPECT_EQ(opa_mux_out(r.in), r.opa);
    EXPECT_EQ(opb_mux_out(r.in), r.opb);
  }
}

// ------------------------------------------------------------------ decoder
// The two cores' decoders differ in the HALT row alone: the out-of-order
// core's selects the branch operands, the in-order core's the defaults.
TEST(Decoder, HaltRowIsTheOneDifferenceBetweenTheCores) {
  using ooo_decoder = decoder<halt_row::branch_operands>;
  using base_decoder = decoder<halt_row::default_operands>;
  const decoder_outputs o = ooo_decoder::decoded({.IR = HALT_WORD, .valid_inst_in = true});
  const decoder_outputs b = base_decoder::decoded({.IR = HALT_WORD, .valid_inst_in = true});
  // The whole output struct is compared, so any field not named here must still hold its default.
  EXPECT_EQ(o, (decoder_outputs{
                   .opa_select = NEXT_PC, .opb_select = BRANCH_OFFSET, .halt = true, .valid_inst = true}));
  EXPECT_EQ(b, (decoder_outputs{.halt = true, .valid_inst = true}));
  // Its neighbours and an empty HALT slot decode alike in both.
  for (const decoder_inputs in : {decoder_inputs{.IR = HALT_WORD, .valid_inst_in = false},
                                  decoder_inputs{.IR = HALT_WORD + 1, .valid_inst_in = true},
                                  decoder_inputs{.IR = HALT_WORD | 1u << 25, .valid_inst_in = true}}) {
    // The decoders are compared with each other and not with a fixed row, so this holds them equal
    // without saying what these words decode to.
    EXPECT_EQ(ooo_decoder::decoded(in), base_decoder::decoded(in)) << std::hex << in.IR;
  }
}

}  // namespace
