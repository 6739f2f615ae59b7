// Trace printer: plain functions that write "pipeline.out", and the mnemonic
// table they share with the test bench's get_instr_string.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "testbench/text_format.h"

namespace coresim {

// The open trace file, or none. print_header opens "pipeline.out" when none is
// open; the test bench may instead hand in a stream it opened itself.
extern std::FILE* ppfile;
// Number of the next trace line; only print_cycles advances it.
extern int32_t cycle_count;

// Writes `str` unchanged (creating "pipeline.out" first if no file is open).
void print_header(const char* str);
// "\n%5d:" with cycle_count, then cycle_count + 1.
void print_cycles();
// "%s%4d:%-8s": divider, next PC (signed), mnemonic padded to eight characters.
inline void print_stage(const char* div, int32_t inst, int32_t npc, int32_t valid_inst);
// The committed register write "r<idx>=<value>  ", when the write enable is set.
void print_reg(int32_t wr_data_hi, int32_t wr_data_lo, int32_t wr_idx, int32_t wr_en);
// "BUS_LOAD  MEM[a] ..." / "BUS_STORE MEM[a] = d ..." with " accepted <tag>" or " rejected".
void print_membus(int32_t command, int32_t response, int32_t addr_hi, int32_t addr_lo,
                  int32_t data_hi, int32_t data_lo);
// A newline, then the file is closed.
void print_close();
// The per-cycle texts are collected and written to ppfile in large pieces;
// this writes out what is collected (print_header and print_close do it too).
// Call it before reading or replacing ppfile by other means.
void print_flush();

// One entry of the mnemonic table: the text space-padded to eight characters,
// and the same text packed right-aligned in 64 bits (last character in 7:0).
struct mnemonic {
  char padded[8];
  uint64_t packed;
};

// The mnemonic of an instruction word: "-" when not valid, "nop", "halt",
// "call_pal", the table's name, or "invalid".
const mnemonic& instr_mnemonic(uint32_t word, bool valid);

namespace detail {
// The per-cycle texts collect here and go to ppfile in large writes, so a
// trace line costs no stdio call of its own.
inline constexpr std::size_t pending_size = std::size_t{1} << 16;
inline char pending[pending_size];
inline std::size_t pending_length = 0;

// Room that print_stage asks for: a divider of up to 32 characters and the
// rest of the column.
inline constexpr std::size_t stage_room = 32 + 24;
// print_stage for every case but the usual one.
void print_stage_general(const char* div, int32_t inst, int32_t npc, int32_t valid_inst);
}  // namespace detail

// The usual column, a one-character divider and a next PC below 10000 with
// room left in the collected text, is written here, inline in the caller;
// every other goes through the general path. Both write the same text.
inline void print_stage(const char* div, int32_t inst, int32_t npc, int32_t valid_inst) {
  if (ppfile != nullptr && div[0] != '\0' && div[1] == '\0' && static_cast<uint32_t>(npc) < 10000 &&
      detail::pending_length + detail::stage_room <= detail::pending_size) {
    char* p = detail::pending + detail::pending_length;
    p[0] = div[0];
    std::memcpy(p + 1, text::four_character_decimals[static_cast<uint32_t>(npc)].data(), 4);
    p[5] = ':';
    std::memcpy(p + 6, instr_mnemonic(static_cast<uint32_t>(inst), valid_inst != 0).padded, 8);
    detail::pending_length += 14;
    return;
  }
  detail::print_stage_general(div, inst, npc, valid_inst);
}

}  // namespace coresim
