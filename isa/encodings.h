// Encodings of the supported Alpha integer subset that both cores share: the
// instruction words they know by value, the operand and destination selects
// the decoder drives, the ALU function codes, and the values that a select or
// function code without a source or an operation shows.
#pragma once
#include <cstdint>

namespace coresim {

// The NOP (BIS r31, r31, r31) that an empty stage holds, and HALT
// (CALL_PAL 0x555), which ends the run.
inline constexpr uint32_t NOP_WORD = 0x47ff041f;
inline constexpr uint32_t HALT_WORD = 0x00000555;

// opa_select
inline constexpr uint8_t REGA_VALUE = 0;
inline constexpr uint8_t MEM_OFFSET = 1;
inline constexpr uint8_t NEXT_PC = 2;
inline constexpr uint8_t ALIGN_MASK = 3;

// opb_select
inline constexpr uint8_t REGB_VALUE = 0;
inline constexpr uint8_t LITERAL = 1;
inline constexpr uint8_t BRANCH_OFFSET = 2;

// dest_select (inside decode)
inline constexpr uint8_t RC_FIELD = 0;
inline constexpr uint8_t RA_FIELD = 1;
inline constexpr uint8_t NO_DEST = 2;

// alu_func
// clang-format off
enum alu_func_code : uint8_t {
  ALU_ADDQ = 0, ALU_SUBQ = 1, ALU_AND = 2, ALU_BIC = 3, ALU_BIS = 4, ALU_ORNOT = 5,
  ALU_XOR = 6, ALU_EQV = 7, ALU_SRL = 8, ALU_SLL = 9, ALU_SRA = 10, ALU_MULQ = 11,
  ALU_CMPEQ = 12, ALU_CMPLT = 13, ALU_CMPLE = 14, ALU_CMPULT = 15, ALU_CMPULE = 16,
};
// clang-format on

// What the ALU yields for a function code without an operation.
inline constexpr uint64_t ALU_NO_OPERATION = 0xdeadbeef'baadbeefull;
// What operand B shows for select code 3, which the decoder never produces.
inline constexpr uint64_t OPB_NO_SOURCE = 0xbaadbeef'deadbeefull;

}  // namespace coresim
