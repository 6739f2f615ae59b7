// Trace printer: plain functions that write "pipeline.out" a column at a
// time, the whole line that the test bench writes each cycle, the pieces of
// its "writeback.out" lines, and the mnemonic table they share with the test
// bench's get_instr_string.
#pragma once
#include <cstdint>

#include "testbench/output_file.h"
#include "testbench/ports.h"

namespace coresim {

// The open trace file, or none. print_header opens "pipeline.out" when none is
// open; the test bench may instead hand in a file it opened itself.
extern output_file* ppfile;
// Number of the next trace line; only print_cycles advances it.
extern int32_t cycle_count;

// Writes `str` unchanged (creating "pipeline.out" first if no file is open).
void print_header(const char* str);
// "\n%5d:" with cycle_count, then cycle_count + 1.
void print_cycles();
// "%s%4d:%-8s": divider, next PC (signed), mnemonic padded to eight characters.
void print_stage(const char* div, int32_t inst, int32_t npc, int32_t valid_inst);
// The committed register write "r<idx>=<value>  ", when the write enable is set.
void print_reg(int32_t wr_data_hi, int32_t wr_data_lo, int32_t wr_idx, int32_t wr_en);
// "BUS_LOAD  MEM[a] ..." / "BUS_STORE MEM[a] = d ..." with " accepted <tag>" or " rejected".
void print_membus(int32_t command, int32_t response, int32_t addr_hi, int32_t addr_lo, int32_t data_hi,
                  int32_t data_lo);
// A newline, then the file is closed.
void print_close();

// A whole trace line of a cycle from the processor's trace ports and the
// memory bus, column by column: print_cycles, print_stage for each of
// `fetch_columns` fetch columns (divider " ", the fetch NPC and valid bit)
// and each stage column ("|"), print_reg of the committed write (index 4:0)
// and print_membus (command 1:0, response 3:0). Next PCs and the word halves
// of 64-bit values are given as 32-bit words.
void print_line(const pipeline_trace_ports& t, const mem_request& request, const mem_reply& reply,
                unsigned fetch_columns);
// The same line, byte for byte, formatted in one pass straight into the
// file's buffer with one room check, with the cycle number's text kept
// from the line before and counted up in place, and with each valid
// column's text kept by next PC for the word it last showed there.
void print_line_one_pass(const pipeline_trace_ports& t, const mem_request& request, const mem_reply& reply,
                         unsigned fetch_columns);
// The same line into `file`, whatever ppfile holds: for a writer that
// keeps its trace file itself (the test bench), so that a line neither
// loads nor tests ppfile.
void print_line_one_pass(output_file& file, const pipeline_trace_ports& t, const mem_request& request,
                         const mem_reply& reply, unsigned fetch_columns);

// The start of a "writeback.out" line: "PC=%016x, " of the PC of the
// retiring instruction (21 characters, and 11 more written as scratch).
char* put_writeback_pc(char* p, uint64_t pc);
// "REG[%2d]=" of a register index below 32 (8 characters).
char* put_writeback_register(char* p, unsigned idx);

// One entry of the mnemonic table: the text space-padded to eight characters,
// the same text packed right-aligned in 64 bits (last character in 7:0), and
// the end of a trace column that shows it: ':' and the padded text, filled
// to 16 bytes with NULs so that a column copies it in one piece.
struct mnemonic {
  char padded[8];
  uint64_t packed;
  char column_end[16];
};

// The mnemonic of an instruction word: "-" when not valid, "nop", "halt",
// "call_pal", the table's name, or "invalid".
const mnemonic& instr_mnemonic(uint32_t word, bool valid);

}  // namespace coresim
