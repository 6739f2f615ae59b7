// Decoder and decode stage: every opcode group, every supported function code,
// the literal form, unsupported words and HALT against its neighbours.
//
// The instruction words were assembled with alpha-linux-gnu-as (.arch ev6)
// and read back with alpha-linux-gnu-objdump -d; the disassembly is beside
// each word. Register names: t0-t7 = 1-8, s0-s3 = 9-12, ra = 26, t12 = 27,
// zero = 31. The expected fields are the decode table of the hardware.
#include "core/id_stage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace coresim;
using namespace coresim::ooo;

namespace {

enum : uint8_t { RD = 1, WR = 2, CB = 4, UB = 8, HLT = 16, ILL = 32 };

// Short names for the operand selects in the tables.
constexpr uint8_t RA = REGA_VALUE, MO = MEM_OFFSET, NP = NEXT_PC, AM = ALIGN_MASK;
constexpr uint8_t RB = REGB_VALUE, LT = LITERAL, BO = BRANCH_OFFSET;

struct decode_case {
  uint32_t IR;
  uint8_t opa, opb, alu, dest, flags;
};

uint8_t flags_of(const decoded_inst& d) {
  const instruction& i = d.inst;
  return static_cast<uint8_t>((i.rd_mem ? RD : 0) | (i.wr_mem ? WR : 0) | (i.cond_branch ? CB : 0) |
                              (i.uncond_branch ? UB : 0) | (d.halt ? HLT : 0) | (d.illegal ? ILL : 0));
}

// The decode stage's slot for a fetch packet slot holding IR.
decoded_inst decode_word(uint32_t IR, bool fetch_valid = true) {
  return id_stage::decoded({.IR = IR, .fetch_valid = fetch_valid});
}

void expect_decodes(const decode_case& c) {
  SCOPED_TRACE(::testing::Message() << "IR = 0x" << std::hex << c.IR);
  const decoded_inst d = decode_word(c.IR);
  EXPECT_EQ(d.inst.opa_select, c.opa);
  EXPECT_EQ(d.inst.opb_select, c.opb);
  EXPECT_EQ(d.inst.alu_func, c.alu);
  EXPECT_EQ(d.dest_reg_idx, c.dest);
  EXPECT_EQ(flags_of(d), c.flags);
  EXPECT_EQ(d.valid_inst, (c.flags & ILL) == 0);
  EXPECT_EQ(d.rega_idx, (c.IR >> 21) & 31u);
  EXPECT_EQ(d.regb_idx, (c.IR >> 16) & 31u);
}

}  // namespace

// ------------------------------------------------------------ supported words

TEST(Decoder, SupportedInstructions) {
  const decode_case cases[] = {
      {0x00000555, NP, BO, ALU_ADDQ, 31, HLT},  // call_pal 0x555 (HALT)
      {0x20220010, MO, RB, ALU_ADDQ, 1, 0},     // lda t0,16(t1)
      {0xa4220008, MO, RB, ALU_ADDQ, 1, RD},    // ldq t0,8(t1)
      {0xb4220008, MO, RB, ALU_ADDQ, 31, WR},   // stq t0,8(t1)
      {0x40220403, RA, RB, ALU_ADDQ, 3, 0},     // addq t0,t1,t2
      {0x40220523, RA, RB, ALU_SUBQ, 3, 0},     // subq t0,t1,t2
      {0x402205a3, RA, RB, ALU_CMPEQ, 3, 0},    // cmpeq t0,t1,t2
      {0x402209a3, RA, RB, ALU_CMPLT, 3, 0},    // cmplt t0,t1,t2
      {0x40220da3, RA, RB, ALU_CMPLE, 3, 0},    // cmple t0,t1,t2
      {0x402203a3, RA, RB, ALU_CMPULT, 3, 0},   // cmpult t0,t1,t2
      {0x402207a3, RA, RB, ALU_CMPULE, 3, 0},   // cmpule t0,t1,t2
      {0x44850006, RA, RB, ALU_AND, 6, 0},      // and t3,t4,t5
      {0x44850106, RA, RB, ALU_BIC, 6, 0},      // andnot t3,t4,t5 (BIC)
      {0x44850406, RA, RB, ALU_BIS, 6, 0},      // or t3,t4,t5 (BIS)
      {0x44850506, RA, RB, ALU_ORNOT, 6, 0},    // ornot t3,t4,t5
      {0x44850806, RA, RB, ALU_XOR, 6, 0},      // xor t3,t4,t5
      {0x44850906, RA, RB, ALU_EQV, 6, 0},      // eqv t3,t4,t5
      {0x48e80689, RA, RB, ALU_SRL, 9, 0},      // srl t6,t7,s0
      {0x48e80729, RA, RB, ALU_SLL, 9, 0},      // sll t6,t7,s0
      {0x48e80789, RA, RB, ALU_SRA, 9, 0},      // sra t6,t7,s0
      {0x4d4b040c, RA, RB, ALU_MULQ, 12, 0},    // mulq s1,s2,s3
      {0x47ff041f, RA, RB, ALU_BIS, 31, 0},     // nop (bis zero,zero,zero)
      {0x4022041f, RA, RB, ALU_ADDQ, 31, 0},    // addq t0,t1,zero
      {0x6be50000, AM, RB, ALU_AND, 31, UB},    // jmp (t4)
      {0x6b5b4000, AM, RB, ALU_AND, 26, UB},    // jsr ra,(t12)
      {0x6bfa8000, AM, RB, ALU_AND, 31, UB},    // ret zero,(ra)
      {0x6b5bc000, AM, RB, ALU_AND, 26, UB},    // jcr ra,(t12) (JSR_COROUTINE)
      {0xc3ffffff, NP, BO, ALU_ADDQ, 31, UB},   // br (zero)
      {0xc03ffffe, NP, BO, ALU_ADDQ, 1, UB},    // br t0
      {0xd35ffffa, NP, BO, ALU_ADDQ, 26, UB},   // bsr ra
      {0xe03ffff6, NP, BO, ALU_ADDQ, 31, CB},   // blbc t0
      {0xe43ffff5, NP, BO, ALU_ADDQ, 31, CB},   // beq t0
      {0xe83ffff4, NP, BO, ALU_ADDQ, 31, CB},   // blt t0
      {0xec3ffff3, NP, BO, ALU_ADDQ, 31, CB},   // ble t0
      {0xf03ffff2, NP, BO, ALU_ADDQ, 31, CB},   // blbs t0
      {0xf43ffff1, NP, BO, ALU_ADDQ, 31, CB},   // bne t0
      {0xf83ffff0, NP, BO, ALU_ADDQ, 31, CB},   // bge t0
      {0xfc3fffef, NP, BO, ALU_ADDQ, 31, CB},   // bgt t0
      {0xe4200000, NP, BO, ALU_ADDQ, 31, CB},   // beq t0,+0
      // jump-group opcodes without a row: valid, all defaults, no destination
      {0x64000000, RA, RB, ALU_ADDQ, 31, 0},  // pal19 (opcode 0x19)
      {0x6c000000, RA, RB, ALU_ADDQ, 31, 0},  // pal1b (opcode 0x1b)
      {0x74000000, RA, RB, ALU_ADDQ, 31, 0},  // pal1d (opcode 0x1d)
      {0x78000000, RA, RB, ALU_ADDQ, 31, 0},  // pal1e (opcode 0x1e)
      {0x7c000000, RA, RB, ALU_ADDQ, 31, 0},  // pal1f (opcode 0x1f)
  };
  for (const auto& c : cases) expect_decodes(c);
}

TEST(Decoder, LiteralFormOfEveryOperateKind) {
  const decode_case cases[] = {
      {0x403ff403, RA, LT, ALU_ADDQ, 3, 0},    // addq t0,0xff,t2
      {0x40203523, RA, LT, ALU_SUBQ, 3, 0},    // subq t0,0x1,t2
      {0x4020f7a3, RA, LT, ALU_CMPULE, 3, 0},  // cmpule t0,0x7,t2
      {0x44901806, RA, LT, ALU_XOR, 6, 0},     // xor t3,0x80,t5
      {0x47e03405, RA, LT, ALU_BIS, 5, 0},     // mov 0x1,t4 (bis zero,1,t4)
      {0x48e07689, RA, LT, ALU_SRL, 9, 0},     // srl t6,0x3,s0
      {0x48e7f729, RA, LT, ALU_SLL, 9, 0},     // sll t6,0x3f,s0
      {0x48e03789, RA, LT, ALU_SRA, 9, 0},     // sra t6,0x1,s0
      {0x4d59140c, RA, LT, ALU_MULQ, 12, 0},   // mulq s1,0xc8,s3
      {0x4020b003, RA, LT, ALU_ADDQ, 3, ILL},  // addl t0,0x5,t2 (unsupported)
  };
  for (const auto& c : cases) expect_decodes(c);
  // The source-B field carries the literal's upper bits, passed on unchanged.
  EXPECT_EQ(decode_word(0x403ff403).regb_idx, 0x1f);  // literal 0xff
}

TEST(Decoder, OnlyTheListedFunctionCodesAreSupported) {
  // Every 7-bit function code under each operate opcode, register form.
  const int supported[] = {7, 6, 3, 1};  // under 0x10, 0x11, 0x12, 0x13
  for (uint32_t op = 0x10; op <= 0x13; ++op) {
    int legal = 0;
    for (uint32_t f = 0; f < 128; ++f) {
      const uint32_t IR = (op << 26) | (1u << 21) | (2u << 16) | (f << 5) | 3u;
      const decoder_outputs d = id_stage::decoder::decoded({.IR = IR, .valid_inst_in = true});
      legal += d.valid_inst;
      if (d.illegal) {
        EXPECT_EQ(d.alu_func, ALU_ADDQ) << std::hex << IR;
      }
      EXPECT_EQ(d.dest_select, RC_FIELD);
    }
    EXPECT_EQ(legal, supported[op - 0x10]) << "opcode " << op;
  }
}

// ---------------------------------------------------------- unsupported words

TEST(Decoder, UnsupportedWordsKeepTheirGroupOutputs) {
  const decode_case cases[] = {
      // PAL group: defaults
      {0x00000554, RA, RB, ALU_ADDQ, 31, ILL},  // call_pal 0x554
      {0x00000000, RA, RB, ALU_ADDQ, 31, ILL},  // halt (call_pal 0)
      {0x02000555, RA, RB, ALU_ADDQ, 31, ILL},  // call_pal 0x2000555
      {0x04000555, RA, RB, ALU_ADDQ, 31, ILL},  // opcode 0x01
      // memory group: address computation and RA_FIELD destination kept
      {0x24220010, MO, RB, ALU_ADDQ, 1, ILL},  // ldah t0,16(t1)
      {0x28640008, MO, RB, ALU_ADDQ, 3, ILL},  // ldbu t2,8(t3)
      {0x2c640008, MO, RB, ALU_ADDQ, 3, ILL},  // ldq_u t2,8(t3)
      {0x30640008, MO, RB, ALU_ADDQ, 3, ILL},  // ldwu t2,8(t3)
      {0x34640008, MO, RB, ALU_ADDQ, 3, ILL},  // stw t2,8(t3)
      {0x38640008, MO, RB, ALU_ADDQ, 3, ILL},  // stb t2,8(t3)
      {0x3c640008, MO, RB, ALU_ADDQ, 3, ILL},  // stq_u t2,8(t3)
      {0x80220000, MO, RB, ALU_ADDQ, 1, ILL},  // ldf $f1,0(t1)
      {0x84220000, MO, RB, ALU_ADDQ, 1, ILL},  // ldg
      {0x88220000, MO, RB, ALU_ADDQ, 1, ILL},  // lds
      {0x8c220000, MO, RB, ALU_ADDQ, 1, ILL},  // ldt
      {0x90220000, MO, RB, ALU_ADDQ, 1, ILL},  // stf
      {0x94220000, MO, RB, ALU_ADDQ, 1, ILL},  // stg
      {0x98220000, MO, RB, ALU_ADDQ, 1, ILL},  // sts
      {0x9c220000, MO, RB, ALU_ADDQ, 1, ILL},  // stt
      {0xa0220008, MO, RB, ALU_ADDQ, 1, ILL},  // ldl t0,8(t1)
      {0xa8220008, MO, RB, ALU_ADDQ, 1, ILL},  // ldl_l
      {0xac220008, MO, RB, ALU_ADDQ, 1, ILL},  // ldq_l
      {0xb0220008, MO, RB, ALU_ADDQ, 1, ILL},  // stl
      {0xb8220008, MO, RB, ALU_ADDQ, 1, ILL},  // stl_c
      {0xbc220008, MO, RB, ALU_ADDQ, 1, ILL},  // stq_c
      // operate group: operand B by the literal bit, RC_FIELD destination kept
      {0x40220003, RA, RB, ALU_ADDQ, 3, ILL},   // addl t0,t1,t2
      {0x40220443, RA, RB, ALU_ADDQ, 3, ILL},   // s4addq t0,t1,t2
      {0x44850486, RA, RB, ALU_ADDQ, 6, ILL},   // cmoveq t3,t4,t5
      {0x48e800c9, RA, RB, ALU_ADDQ, 9, ILL},   // extbl t6,t7,s0
      {0x4d4b000c, RA, RB, ALU_ADDQ, 12, ILL},  // mull s1,s2,s3
      {0x4d4b060c, RA, RB, ALU_ADDQ, 12, ILL},  // umulh s1,s2,s3
      {0x503f0081, RA, RB, ALU_ADDQ, 1, ILL},   // itofs t0,$f1 (opcode 0x14)
      {0x54000000, RA, RB, ALU_ADDQ, 0, ILL},   // addf/c (opcode 0x15)
      {0x58221403, RA, LT, ALU_ADDQ, 3, ILL},   // addt (opcode 0x16; bit 12 set)
      {0x5c220403, RA, RB, ALU_ADDQ, 3, ILL},   // cpys (opcode 0x17)
      // jump group: defaults
      {0x60004000, RA, RB, ALU_ADDQ, 31, ILL},  // mb (opcode 0x18)
      {0x60000000, RA, RB, ALU_ADDQ, 31, ILL},  // trapb
      {0x73e10002, RA, RB, ALU_ADDQ, 31, ILL},  // sextb (opcode 0x1c)
      {0x73e10602, RA, RB, ALU_ADDQ, 31, ILL},  // ctpop
      // floating-point branches: branch operands, no destination
      {0xc43ffffd, NP, BO, ALU_ADDQ, 31, ILL},  // fbeq
      {0xc83ffffc, NP, BO, ALU_ADDQ, 31, ILL},  // fblt
      {0xcc3ffffb, NP, BO, ALU_ADDQ, 31, ILL},  // fble
      {0xd43ffff9, NP, BO, ALU_ADDQ, 31, ILL},  // fbne
      {0xd83ffff8, NP, BO, ALU_ADDQ, 31, ILL},  // fbge
      {0xdc3ffff7, NP, BO, ALU_ADDQ, 31, ILL},  // fbgt
  };
  for (const auto& c : cases) expect_decodes(c);
}

TEST(Decoder, JumpDecodesTheSameForEveryHint) {
  // IR[15:14] selects JMP / JSR / RET / JSR_COROUTINE and is not decoded.
  const decoder_outputs ref = id_stage::decoder::decoded({.IR = 0x6b5b0000, .valid_inst_in = true});
  for (uint32_t hint = 0; hint < 4; ++hint) {
    const decoder_outputs d =
        id_stage::decoder::decoded({.IR = 0x6b5b0000 | (hint << 14), .valid_inst_in = true});
    EXPECT_EQ(d.opa_select, ref.opa_select);
    EXPECT_EQ(d.alu_func, ref.alu_func);
    EXPECT_EQ(d.dest_select, RA_FIELD);
    EXPECT_TRUE(d.uncond_branch);
  }
}

// ------------------------------------------------------------- empty slots

TEST(Decoder, EmptySlotGivesDefaultsWhateverTheWord) {
  // HALT, an unsupported word, a load, a branch and the NOP word.
  for (uint32_t IR : {0x00000555u, 0x04000555u, 0xa4220008u, 0xf43ffff1u, 0x47ff041fu, 0xb4220008u}) {
    SCOPED_TRACE(::testing::Message() << "IR = 0x" << std::hex << IR);
    const decoder_outputs d = id_stage::decoder::decoded({.IR = IR, .valid_inst_in = false});
    EXPECT_EQ(d.opa_select, REGA_VALUE);
    EXPECT_EQ(d.opb_select, REGB_VALUE);
    EXPECT_EQ(d.alu_func, ALU_ADDQ);
    EXPECT_EQ(d.dest_select, NO_DEST);
    EXPECT_FALSE(d.rd_mem || d.wr_mem || d.cond_branch || d.uncond_branch || d.halt || d.illegal ||
                 d.valid_inst);
    // The stage still passes the source fields of the word in the slot.
    const decoded_inst s = decode_word(IR, false);
    EXPECT_EQ(s.dest_reg_idx, 31);
    EXPECT_EQ(s.rega_idx, (IR >> 21) & 31u);
    EXPECT_EQ(s.regb_idx, (IR >> 16) & 31u);
  }
}

// ------------------------------------------------------------ decode stage

TEST(IdStage, SlotsDecodeIndependently) {
  fetch_slot s1, s2;
  // Reset / flush packet: NOP words, not valid: every index is 31.
  for (const decoded_inst& d : {id_stage::decoded(s1), id_stage::decoded(s2)}) {
    EXPECT_FALSE(d.valid_inst);
    EXPECT_EQ(d.dest_reg_idx, 31);
    EXPECT_EQ(d.rega_idx, 31);
    EXPECT_EQ(d.regb_idx, 31);
  }
  // Slot 1 empty, slot 2 valid (a fetch from an address with bit 2 set).
  s2.IR = 0x40220403;  // addq t0,t1,t2
  s2.fetch_valid = true;
  EXPECT_FALSE(id_stage::decoded(s1).valid_inst);
  decoded_inst d2 = id_stage::decoded(s2);
  EXPECT_TRUE(d2.valid_inst);
  EXPECT_EQ(d2.dest_reg_idx, 3);
  EXPECT_EQ(d2.rega_idx, 1);
  EXPECT_EQ(d2.regb_idx, 2);
  // Both valid, naming the same destination: passed on unchanged.
  s1.IR = 0x40220523;  // subq t0,t1,t2
  s1.fetch_valid = true;
  decoded_inst d1 = id_stage::decoded(s1);
  EXPECT_EQ(d1.inst.alu_func, ALU_SUBQ);
  EXPECT_EQ(d2.inst.alu_func, ALU_ADDQ);
  EXPECT_EQ(d1.dest_reg_idx, 3);
  EXPECT_EQ(d2.dest_reg_idx, 3);
  // An unsupported word beside a valid one: its own slot only is invalid.
  s1.IR = 0x24220010;  // ldah t0,16(t1)
  d1 = id_stage::decoded(s1);
  EXPECT_FALSE(d1.valid_inst);
  EXPECT_TRUE(d1.illegal);
  EXPECT_EQ(d1.dest_reg_idx, 1);
  EXPECT_TRUE(id_stage::decoded(s2).valid_inst);
}

TEST(IdStage, TheInstructionCarriesItsFetchValues) {
  // Valid or not, the slot's next PC, word, predicted PC and pattern index
  // travel on with the decoded fields.
  for (bool valid : {true, false}) {
    const fetch_slot f{
        .NPC = 0x1234, .IR = 0xf43ffff1, .fetch_valid = valid, .PPC = 0x5678, .pht_index = 0xa5};
    const instruction i = id_stage::decoded(f).inst;
    EXPECT_EQ(i.NPC, f.NPC);
    EXPECT_EQ(i.IR, f.IR);
    EXPECT_EQ(i.PPC, f.PPC);
    EXPECT_EQ(i.pht_index, f.pht_index);
    EXPECT_EQ(i.cond_branch, valid);  // bne t0
  }
}

TEST(IdStage, StoreAndConditionalBranchPassTheirRegisterAsSourceA) {
  // stq t0,8(t1): the stored register leaves as source A, no destination.
  const decoded_inst st = decode_word(0xb4220008);
  EXPECT_EQ(st.dest_reg_idx, 31);
  EXPECT_EQ(st.rega_idx, 1);
  EXPECT_EQ(st.regb_idx, 2);
  // bne t0: the tested register is source A.
  const decoded_inst br = decode_word(0xf43ffff1);
  EXPECT_EQ(br.dest_reg_idx, 31);
  EXPECT_EQ(br.rega_idx, 1);
}

// The decoder is usable in constant expressions (it has no state).
static_assert(id_stage::decoder::decoded({.IR = HALT_WORD, .valid_inst_in = true}).halt);
static_assert(!id_stage::decoder::decoded({.IR = HALT_WORD, .valid_inst_in = false}).halt);

// The table of words against the plain decode, on random slots: words drawn
// from a pool larger than the table, at addresses from a few (so that words
// meet again at the address they were decoded at) up to more than the table
// holds (so that they share entries and replace one another), fetch values
// and valid bits at random. Word 0, an unsupported PAL call, comes first, at
// an address the table has not seen: each entry starts as word 0's decode.
TEST(IdStage, DecodeByWordAgreesWithThePlainDecodeOnRandomSlots) {
  uint64_t seed = 0x243F6A8885A308D3u;
  auto next = [&seed] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(seed >> 32);
  };
  std::array<uint32_t, 700> pool{};
  for (uint32_t& w : pool) w = next();
  pool[0] = 0;
  pool[1] = HALT_WORD;
  pool[2] = 0x40220403;  // addq t0,t1,t2
  pool[3] = 0xb4220008;  // stq t0,8(t1)
  pool[4] = 0x6bfa8001;  // ret

  id_stage stage;
  for (int k = 0; k < 20000; ++k) {
    const uint32_t IR = k < 8 ? pool[k] : pool[next() % (k % 3 == 0 ? pool.size() : 40)];
    const uint32_t r = next();
    const uint64_t pc = k < 8 ? 0x1000u + 4u * k : 4u * (next() % (k % 3 == 0 ? 1024 : 48));
    const fetch_slot f{.NPC = pc + 4,
                       .IR = IR,
                       .fetch_valid = (r & 7) != 0,
                       .PPC = next(),
                       .pht_index = static_cast<uint8_t>(r >> 8),
                       .btb_mismatch = (r & 0x10000) != 0};
    ASSERT_EQ(stage.decoded_by_word(f), id_stage::decoded(f)) << "step " << k << ", IR 0x" << std::hex << IR;
  }
}
