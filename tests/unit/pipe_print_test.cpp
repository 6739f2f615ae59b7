/*
 * Checks the pipeline trace byte for byte, from the mnemonic of one instruction word up to whole
 * trace lines and the number forms inside them. The printers write to the file the global ppfile
 * points at and take their line number from the global cycle_count, so the tests set both before
 * printing and clear the pointer before the file object goes away. Expected text comes from
 * literal strings, from printf, or from the column-by-column printer, which is the reference for
 * the one-pass printer on the same random input. The generators have fixed seeds, so a failure
 * repeats. Output is buffered, so a file is flushed or closed before it is read back.
 */
#include "testbench/pipe_print.h"
#include "isa/encodings.h"
#include "testbench/text_format.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace coresim;

namespace {

// Puts the opcode in bits 31 to 26 and the function in bits 11 to 5, with every other bit 0:
// operate(0x10, 0x6d) is 0x40000da0. Nothing is masked, so a function above 0x7f would spill into
// bit 12 and beyond.
uint32_t operate(uint32_t opcode, uint32_t function) { return (opcode << 26) | (function << 5); }

// Keeps the trailing spaces, so a comparison also checks the column width. The length comes from
// the array size and not from a terminator, because a name such as "call_pal" fills all eight
// characters.
std::string padded(uint32_t word, bool valid) {
  const mnemonic& m = instr_mnemonic(word, valid);
  return std::string(m.padded, sizeof m.padded);
}

// The trace file is a scratch file; text() reads what has been written.
class Printer : public ::testing::Test {
 protected:
  // Both globals outlive a test, so the count goes back to 0 here; otherwise the expected cycle
  // numbers would depend on which tests ran before. If the file cannot be created, the fatal
  // assertion leaves ppfile unset and the test body does not run.
  void SetUp() override {
    cycle_count = 0;
    ASSERT_EQ(file_.create(path_.string()), 0);
    ppfile = &file_;
  }
  // The file object is a member of the fixture and dies with it, so the global pointer must be
  // cleared here or the next printer call in another test would use a dead object.
  void TearDown() override {
    file_.close();
    ppfile = nullptr;
    std::filesystem::remove(path_);
  }
  // Returns everything written since SetUp, not just the last call's output; a test that wants one
  // call's text takes the length before it and cuts there. Without the flush, text still in the
  // file's buffer would be missing from the result.
  std::string text() {
    file_.flush();
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  // The process id keeps test processes that run at the same time from writing to one another's
  // file.
  std::filesystem::path path_ =
      std::filesystem::temp_directory_path() / ("pipe_print_test." + std::to_string(getpid()) + ".out");
  output_file file_;
};

}  // namespace

TEST(Mnemonics, SelectionRulesAndTableEdges) {
  struct mnemonic_case {
    uint32_t word;
    bool valid;
    const char* want;
  };
  // The nop word 0x47ff041f has opcode 0x11 and function 0x20, the same as bis, so it must be
  // matched as a whole word before the function is looked up. Opcode 0 works alike: 0x555 alone is
  // halt and the other words tried are call_pal. The valid flag goes before both, since an invalid
  // nop shows "-".
  const mnemonic_case cases[] = {
      {0x47ff041f, false, "-"},
      {0x40220403, false, "-"},
      {0x47ff041f, true, "nop"},
      {0x00000555, true, "halt"},
      {0x00000556, true, "call_pal"},
      {0x00000000, true, "call_pal"},
      {0x40220403, true, "addq"},  // addq r1,r2,r3
      {0x40201403, true, "addq"},  // literal form: bit 12 is not part of the function
      {0x47e20403, true, "bis"},   // not the nop word: same opcode and function
      {operate(0x10, 0x00), true, "addl"},
      {operate(0x10, 0x6d), true, "cmple"},
      {operate(0x10, 0x6e), true, "invalid"},
      {operate(0x10, 0x7f), true, "invalid"},
      {operate(0x11, 0x14), true, "cmovlbs"},
      {operate(0x11, 0x6c), true, "implver"},
      {operate(0x11, 0x6d), true, "invalid"},
      {operate(0x12, 0x00), true, "invalid"},
      {operate(0x12, 0x01), true, "invalid"},
      {operate(0x12, 0x02), true, "mskbl"},
      {operate(0x12, 0x7a), true, "extqh"},
      {operate(0x12, 0x7b), true, "invalid"},
      {operate(0x13, 0x00), true, "mull"},
      {operate(0x13, 0x01), true, "invalid"},
      {operate(0x13, 0x20), true, "mulq"},
      {operate(0x13, 0x30), true, "umulh"},
      {operate(0x13, 0x60), true, "mulqv"},
      {0x20000000 | 0x1234, true, "lda"},
      {0xfc000000, true, "bgt"},
      {0x68000000, true, "jsr"},
      {0x70000000, true, "ftpi"},
      {0x04000000, true, "invalid"},  // opcode 0x01
      {0x60000000, true, "invalid"},  // opcode 0x18
      {0x6c000000, true, "invalid"},  // opcode 0x1b
      {0x7c000000, true, "invalid"},  // opcode 0x1f
  };
  for (const mnemonic_case& c : cases) {
    std::string want = c.want;
    // Names in the table are written without padding, so "-" becomes a dash and seven spaces here,
    // the form padded() returns.
    want.resize(8, ' ');
    EXPECT_EQ(padded(c.word, c.valid), want) << std::hex << c.word << " valid " << c.valid;
  }
}

TEST(Mnemonics, EveryOpcodeNamesAsManyCodesAsTheTableLists) {
  int fixed = 0;
  // Opcode 0 is left out because its name depends on the low bits of the word. The four opcodes
  // 0x10 to 0x13 are skipped below because theirs depends on the function and they are counted
  // separately. That leaves 59 opcodes, of which 46 have a name and 13 give "invalid".
  for (uint32_t op = 1; op < 64; ++op) {
    if (op >= 0x10 && op <= 0x13) continue;
    if (padded(op << 26, true) != "invalid ") ++fixed;
  }
  EXPECT_EQ(fixed, 46);
  // Indexed by opcode minus 0x10. A count catches a code that gains or loses a name even where the
  // selected cases above do not try that code.
  const int per_opcode[] = {22, 16, 26, 5};
  for (uint32_t op = 0x10; op <= 0x13; ++op) {
    int named = 0;
    for (uint32_t f = 0; f < 128; ++f)
      if (operate(op, f) != 0x47ff041fu && padded(operate(op, f), true) != "invalid ") ++named;
    EXPECT_EQ(named, per_opcode[op - 0x10]) << "opcode " << std::hex << op;
  }
}

// Every name of the table, spelled as the trace must show it, and "invalid"
// for every code the table does not name. Each list is "code name ...".
TEST(Mnemonics, EveryNameSpelledExactly) {
  struct opcode_list {
    int opcode;  // -1: the fixed-mnemonic opcodes, listed by opcode
    const char* names;
  };
  const opcode_list lists[] = {
      {-1,
       "08 lda 09 ldah 0a ldbu 0b ldqu 0c ldwu 0d stw 0e stb 0f stqu 14 itfp 15 fltv 16 flti 17 fltl "
       "1a jsr 1c ftpi 20 ldf 21 ldg 22 lds 23 ldt 24 stf 25 stg 26 sts 27 stt 28 ldl 29 ldq 2a ldll "
       "2b ldql 2c stl 2d stq 2e stlc 2f stqc 30 br 31 fbeq 32 fblt 33 fble 34 bsr 35 fbne 36 fbge "
       "37 fbgt 38 blbc 39 beq 3a blt 3b ble 3c blbs 3d bne 3e bge 3f bgt"},
      {0x10,
       "00 addl 02 s4addl 09 subl 0b s4subl 0f cmpbge 12 s8addl 1b s8subl 1d cmpult 20 addq 22 s4addq "
       "29 subq 2b s4subq 2d cmpeq 32 s8addq 3b s8subq 3d cmpule 40 addlv 49 sublv 4d cmplt 60 addqv "
       "69 subqv 6d cmple"},
      {0x11,
       "00 and 08 bic 14 cmovlbs 16 cmovlbc 20 bis 24 cmoveq 26 cmovne 28 ornot 40 xor 44 cmovlt "
       "46 cmovge 48 eqv 61 amask 64 cmovle 66 cmovgt 6c implver"},
      {0x12,
       "02 mskbl 06 extbl 0b insbl 12 mskwl 16 extwl 1b inswl 22 mskll 26 extll 2b insll 30 zap "
       "31 zapnot 32 mskql 34 srl 36 extql 39 sll 3b insql 3c sra 52 mskwh 57 inswh 5a extwh 62 msklh "
       "67 inslh 6a extlh 72 mskqh 77 insqh 7a extqh"},
      {0x13, "00 mull 20 mulq 30 umulh 40 mullv 60 mulqv"},
  };
  const std::size_t want_counts[] = {46, 22, 16, 26, 5};
  for (std::size_t l = 0; l < std::size(lists); ++l) {
    const opcode_list& list = lists[l];
    // The fixed list is indexed by a six-bit opcode, the others by a seven-bit function.
    const uint32_t codes = list.opcode < 0 ? 64 : 128;
    // Starting from "invalid" makes each code missing from the list a checked case too, so a name
    // given to an extra code fails.
    std::vector<std::string> want(codes, "invalid");
    std::istringstream in(list.names);
    std::string code, name;
    std::size_t named = 0;
    while (in >> code >> name) {
      // The codes are hexadecimal, so "0a" fills entry 10. The value must stay below the vector's
      // size, since the index is not checked.
      want[std::stoul(code, nullptr, 16)] = name;
      ++named;
    }
    EXPECT_EQ(named, want_counts[l]);
    for (uint32_t c = 0; c < codes; ++c) {
      // These entries of the fixed list have no single name: opcode 0 splits into halt and
      // call_pal, and 0x10 to 0x13 need a function, which their own lists cover.
      if (list.opcode < 0 && (c == 0 || (c >= 0x10 && c <= 0x13))) continue;
      // Any other bits of the word leave the name as it is.
      for (const uint32_t rest : {0u, 0x03fff01fu}) {
        // The second filler, 0x03fff01f, sets bits 25 to 12 and 4 to 0, which is all that lies
        // outside the opcode and function. For opcode 0x11 and function 0x20 it gives 0x47fff41f,
        // which differs from the nop word 0x47ff041f in bits 12 to 15, so "bis" is still the right
        // answer.
        const uint32_t word =
            (list.opcode < 0 ? c << 26 : operate(static_cast<uint32_t>(list.opcode), c)) | rest;
        std::string w = want[c];
        w.resize(8, ' ');
        EXPECT_EQ(padded(word, true), w) << std::hex << "word " << word;
      }
    }
  }
}

// The packed form holds the name's ASCII bytes with the last letter in the lowest byte and zeros
// above: "lda" is 0x6c, 0x64, 0x61, giving 0x6c6461. Eight letters, as in "call_pal", use the
// whole 64 bits. No padding spaces appear in it.
TEST(Mnemonics, PackedRightAligned) {
  EXPECT_EQ(instr_mnemonic(0x47ff041f, false).packed, 0x2du);
  EXPECT_EQ(instr_mnemonic(0x20000000, true).packed, 0x6c6461u);            // "lda"
  EXPECT_EQ(instr_mnemonic(0x00000556, true).packed, 0x63616c6c5f70616cu);  // "call_pal"
  EXPECT_EQ(instr_mnemonic(0x6c000000, true).packed, 0x696e76616c6964u);    // "invalid"
}

// The separator comes first, then the number right-aligned in four characters, a colon and the
// eight-character name. The number is signed and widens instead of being cut, as -4 and 10000
// show. A valid argument of 7 counts as valid, so the flag is tested for non-zero.
TEST_F(Printer, StageColumns) {
  print_stage(" ", 0x47ff041f, 4, 1);
  print_stage("|", 0x47ff041f, 8, 0);
  print_stage("|", 0x00000556, 12, 1);
  print_stage("|", 0x00000555, -4, 7);
  print_stage("|", 0x40220403, 10000, 1);
  EXPECT_EQ(text(), "    4:nop     |   8:-       |  12:call_pal|  -4:halt    |10000:addq    ");
}

// The two halves form one 64-bit value, shown in signed decimal when it fits in 32 signed bits and
// in hex otherwise. So 0xffffffff:0x80000000 is -2147483648, while 0:0x80000000 is one past the
// largest positive value and becomes 0x80000000. An enable of 0 writes nothing, and -1 counts as
// enabled.
TEST_F(Printer, RegisterWriteNumberForms) {
  struct reg_case {
    uint32_t hi, lo;
    int idx;
    int en;
    const char* want;
  };
  const reg_case cases[] = {
      {0, 10, 3, 1, "r3=10  "},
      {0, 10, 17, 1, "r17=10  "},
      {0, 0x7fffffff, 0, 1, "r0=2147483647  "},
      {0xffffffff, 0xffffffff, 3, 1, "r3=-1  "},
      {0xffffffff, 0x80000000, 3, 1, "r3=-2147483648  "},
      {1, 5, 3, 1, "r3=0x100000005  "},
      {0xffffffff, 0x7fffffff, 3, 1, "r3=0xffffffff7fffffff  "},
      {0x12345678, 0x9abcdef0, 3, 1, "r3=0x123456789abcdef0  "},
      {0, 0x80000000, 3, 1, "r3=0x80000000  "},
      {0, 0xffffffff, 3, 1, "r3=0xffffffff  "},
      {0, 10, 3, 0, ""},
      {0, 10, 3, -1, "r3=10  "},
  };
  for (const reg_case& c : cases) {
    // The cases share one file, so only what this call added is compared.
    const std::string before = text();
    print_reg(static_cast<int32_t>(c.hi), static_cast<int32_t>(c.lo), c.idx, c.en);
    EXPECT_EQ(text().substr(before.size()), c.want) << std::hex << c.hi << ":" << c.lo;
  }
}

// Only commands 1 and 2 produce text; 0 and 3 write nothing, even with a response of 1. Response 0
// reads as rejected and any other tried here as accepted with its number. Addresses and store data
// follow the register rule for decimal or hex: 0x10000 shows as 65536, but an address with high
// half 1 shows as 0x100000000.
TEST_F(Printer, MemoryBusTexts) {
  struct bus_case {
    int command, response;
    uint32_t addr_hi, addr_lo, data_hi, data_lo;
    const char* want;
  };
  const bus_case cases[] = {
      {0, 1, 0, 8, 0, 1, ""},
      {3, 1, 0, 8, 0, 1, ""},
      {1, 1, 0, 0, 0, 0, "BUS_LOAD  MEM[0] accepted 1"},
      {1, 0, 0, 0x10000, 0, 0, "BUS_LOAD  MEM[65536] rejected"},
      {1, 0, 1, 0, 0, 0, "BUS_LOAD  MEM[0x100000000] rejected"},
      {2, 15, 0, 64, 0, 5, "BUS_STORE MEM[64] = 5 accepted 15"},
      {2, 0, 0, 8, 0xffffffff, 0x7fffffff, "BUS_STORE MEM[8] = 0xffffffff7fffffff rejected"},
      {2, 3, 0, 8, 0xffffffff, 0xfffffffe, "BUS_STORE MEM[8] = -2 accepted 3"},
  };
  for (const bus_case& c : cases) {
    const std::string before = text();
    print_membus(c.command, c.response, static_cast<int32_t>(c.addr_hi), static_cast<int32_t>(c.addr_lo),
                 static_cast<int32_t>(c.data_hi), static_cast<int32_t>(c.data_lo));
    EXPECT_EQ(text().substr(before.size()), c.want) << "command " << c.command;
  }
}

// Each call starts with the newline that ends the line before, prints the count in at least five
// characters, and then adds one. That is why the count ends at 100001 after 100000 was printed.
TEST_F(Printer, CycleNumbersWidenPastFiveDigits) {
  print_cycles();
  print_cycles();
  cycle_count = 99999;
  print_cycles();
  print_cycles();
  EXPECT_EQ(text(), "\n    0:\n    1:\n99999:\n100000:");
  EXPECT_EQ(cycle_count, 100001);
}

// Without an open file nothing is written and the cycle number stays.
TEST(PrinterFile, HeaderCreatesTheFileAndCloseEndsIt) {
  // print_header writes to the fixed name pipeline.out in the current directory, so the test moves
  // into a directory of its own to keep from overwriting a trace elsewhere.
  const auto dir = std::filesystem::temp_directory_path() / ("pipe_print_test." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto old_dir = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    // The inner block closes this stream, which puts the old contents on disk before print_header
    // runs; only then does the comparison below prove that they were replaced.
    std::ofstream stale("pipeline.out");
    stale << "stale contents that must go\n";
  }
  ppfile = nullptr;
  cycle_count = 0;
  print_close();  // no file: harmless
  print_cycles();
  print_stage(" ", 0, 0, 1);
  print_reg(0, 1, 1, 1);
  print_membus(1, 1, 0, 0, 0, 0);
  EXPECT_EQ(cycle_count, 0);

  // The first call creates the file and the second appends to it. One text ends in a newline and
  // the other does not, yet no blank line or joined line may follow: print_cycles supplies the
  // newline after "head two".
  print_header("head one\n");
  print_header("head two");
  print_cycles();
  print_stage(" ", 0x47ff041f, 0, 0);
  // Closing ends the last trace line with a newline, because the printers put theirs at the start
  // of a line, and it also resets ppfile to null.
  print_close();
  EXPECT_EQ(ppfile, nullptr);
  auto slurp = [] {
    std::ifstream in("pipeline.out");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(slurp(), "head one\nhead two\n    0:    0:-       \n");

  // A header after the close creates the file afresh; the cycle number goes on.
  print_header("again");
  print_cycles();
  print_close();
  EXPECT_EQ(slurp(), "again\n    1:\n");

  // The current directory belongs to the whole process, so it is restored for later tests, and
  // before the removal so that the process is not left standing in a deleted directory.
  std::filesystem::current_path(old_dir);
  std::filesystem::remove_all(dir);
}

// The hand-written number forms against printf's over the values where a
// digit count, a sign or a 32-bit half changes.
TEST(NumberFormatting, MatchesPrintfAtTheEdges) {
  std::vector<uint64_t> values = {0, 0x0123456789abcdefull, 0xfedcba9876543210ull, 0x9999999999999999ull,
                                  0xaaaaaaaaaaaaaaaaull};
  // The bound keeps p * 10 from wrapping: the last p used is 10^18, and the step to 10^19 still
  // fits in 64 bits. Each power comes with its neighbours, so 9999, 10000 and 10001 test a change
  // in digit count from both sides.
  for (uint64_t p = 1; p != 0 && p <= UINT64_MAX / 10; p *= 10)
    values.insert(values.end(), {p - 1, p, p + 1});
  // Unsigned wrap is defined, so the complement and negation are valid for each bit. Bit 31 yields
  // 0x7fffffff and 0x80000000, where the signed 32-bit form changes sign, and bit 32 yields values
  // around the step into the upper half.
  for (unsigned b = 0; b < 64; ++b) {
    const uint64_t p = uint64_t{1} << b;
    values.insert(values.end(), {p - 1, p, p + 1, ~p, 0 - p});
  }
  // The put functions return a pointer just past their last character and the text is taken from
  // that range, so a wrong returned end fails the test as surely as a wrong digit.
  auto written = [](char* end, char* begin) {
    return std::string(begin, static_cast<std::size_t>(end - begin));
  };
  char want[64];
  char got[64];
  for (const uint64_t v : values) {
    const auto low = static_cast<uint32_t>(v);
    const auto low_signed = static_cast<int32_t>(low);
    for (const unsigned width : {0u, 2u, 5u, 12u}) {
      std::snprintf(want, sizeof want, "%*" PRIu32, static_cast<int>(width), low);
      EXPECT_EQ(written(text::put_udec(got, low, width), got), want) << "udec " << low << " width " << width;
      std::snprintf(want, sizeof want, "%*" PRId32, static_cast<int>(width), low_signed);
      EXPECT_EQ(written(text::put_sdec(got, low_signed, width), got), want) << "sdec " << low_signed;
    }
    // This form and those below are called only within the range each accepts: below 100, 10000
    // and 100000000. The two with a digit count in their name pad with spaces to that width, and
    // the "below" forms do not pad.
    if (low < 100) {
      std::snprintf(want, sizeof want, "%2" PRIu32, low);
      EXPECT_EQ(written(text::put_udec2(got, low), got), want) << "udec2 " << low;
    }
    if (low < 10000) {
      std::snprintf(want, sizeof want, "%4" PRIu32, low);
      EXPECT_EQ(written(text::put_udec4(got, low), got), want) << "udec4 " << low;
      std::snprintf(want, sizeof want, "%" PRIu32, low);
      EXPECT_EQ(written(text::put_udec_below_10000(got, low), got), want) << "udec below 10000 " << low;
    }
    if (low < 100000000) {
      std::snprintf(want, sizeof want, "%" PRIu32, low);
      EXPECT_EQ(written(text::put_udec_below_100000000(got, low), got), want) << "udec below 10^8 " << low;
    }
    for (const unsigned count : {1u, 2u, 3u, 8u, 15u, 16u}) {
      // put_hex shows just the lowest count digits, whereas printf's width never cuts, so the
      // expected value is masked first: 0x0123456789abcdef with count 3 is masked by 0xfff and
      // gives "def". Count 16 is handled apart because a shift by 64 bits is undefined.
      const uint64_t shown = count == 16 ? v : v & ((uint64_t{1} << (4 * count)) - 1);
      std::snprintf(want, sizeof want, "%0*" PRIx64, static_cast<int>(count), shown);
      EXPECT_EQ(written(text::put_hex(got, v, count), got), want)
          << std::hex << "hex " << v << " count " << count;
    }
    std::snprintf(want, sizeof want, "%" PRIx64, v);
    EXPECT_EQ(written(text::put_hex_trim(got, v), got), want) << std::hex << "hex " << v;
  }
}

// The one-pass trace line against the column-by-column one on random ports:
// the same bytes, the same cycle numbers, across the cycle number's width
// changes, its wrap to negative numbers, a cycle number set from outside
// between lines, bus requests repeated whole or but for one field, the file
// buffer's refills and both fetch column counts.
TEST(PrinterLine, OnePassWritesWhatTheColumnsWrite) {
  const auto dir = std::filesystem::temp_directory_path() / ("pipe_print_line." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  output_file plain;
  output_file one_pass;
  ASSERT_EQ(plain.create((dir / "plain").string()), 0);
  ASSERT_EQ(one_pass.create((dir / "one_pass").string()), 0);

  std::mt19937_64 rng(15);
  // Two draws beyond the listed edges are possible: one gives a number below 20000, the other a
  // full 64-bit random value. With the 20 edges used by value(), an edge comes up in about 20 of
  // 22 draws.
  auto pick = [&](std::initializer_list<uint64_t> edges) {
    const uint64_t k = rng() % (edges.size() + 2);
    return k < edges.size() ? edges.begin()[k] : (k == edges.size() ? rng() % 20000 : rng());
  };
  auto value = [&] {
    // clang-format off
    return pick({0, 1, 9, 10, 99, 9999, 10000, 0x7fffffff, 0x80000000, 0xffffffff, 0x100000000, ~uint64_t{0},
                 0xffffffff80000000, 0xffffffff7fffffff, uint64_t{0} - 10000,
                 12345678, 99999999, 100000000, uint64_t{0} - 99999999, uint64_t{0} - 100000000});
    // clang-format on
  };
  auto word = [&] {
    const uint32_t operate = static_cast<uint32_t>((0x10 + rng() % 4) << 26 | (rng() % 128) << 5);
    return static_cast<uint32_t>(pick({NOP_WORD, HALT_WORD, 0x556, 0, operate, operate | 0x03fff01f}));
  };
  auto ports = [&] {
    pipeline_trace_ports t;
    t.pipeline_commit_wr_idx = static_cast<uint8_t>(rng());
    t.pipeline_commit_wr_data = value();
    t.pipeline_commit_wr_valid = rng() % 2 != 0;
    t.trace_fetch_IR_1 = word();
    t.trace_fetch_IR_2 = word();
    t.trace_fetch_NPC = value();
    t.trace_fetch_valid = rng() % 2 != 0;
    for (trace_column& c : t.trace_columns) c = {word(), value(), rng() % 4 != 0};
    return t;
  };

  const int32_t starts[] = {0, 9990, 99990, 999990, INT32_MAX - 10, -15};
  for (const unsigned fetch_columns : {2u, 1u}) {
    for (const int32_t start : starts) {
      // All input is drawn before anything is printed, so both printers get identical lines;
      // drawing inside the print loops would give them different ones.
      std::vector<pipeline_trace_ports> lines(250);
      std::vector<mem_request> requests(lines.size());
      std::vector<mem_reply> replies(lines.size());
      for (std::size_t k = 0; k < lines.size(); ++k) {
        lines[k] = ports();
        requests[k] = {static_cast<uint8_t>(rng()), value(), value()};
        replies[k] = {static_cast<uint8_t>(rng()), 0, 0};
        // A request that waits on the bus: the same again, or the same but
        // for one field, or for bits the text does not show.
        if (k != 0 && rng() % 2 != 0) {
          const mem_request before = requests[k - 1];
          const mem_reply before_reply = replies[k - 1];
          // Values 0 to 3 leave the command, address, store data or response freshly drawn and
          // copy the rest. Value 4 repeats the request whole. Value 5 repeats it too, but flips
          // the command bits above the lowest two and the response bits above the lowest four, so
          // the text must stay the same though the raw fields differ.
          const uint64_t field = rng() % 6;
          if (field != 0) requests[k].mem_command = before.mem_command ^ (field == 5 ? 0xfc : 0);
          if (field != 1) requests[k].mem_addr = before.mem_addr;
          if (field != 2) requests[k].mem_store_data = before.mem_store_data;
          if (field != 3) replies[k].mem_response = before_reply.mem_response ^ (field == 5 ? 0xf0 : 0);
        }
      }
      for (output_file* file : {&plain, &one_pass}) {
        ppfile = file;
        cycle_count = start;
        for (std::size_t k = 0; k < lines.size(); ++k) {
          // A jump in the middle of the run catches a printer that keeps its own copy of the cycle
          // number or its text and merely counts on from there.
          if (k == 150) cycle_count = start / 2 + 7;
          if (file == &plain) {
            print_line(lines[k], requests[k], replies[k], fetch_columns);
          } else if (k % 3 == 0) {
            // The form given its file writes there whatever ppfile holds.
            ppfile = nullptr;
            print_line_one_pass(*file, lines[k], requests[k], replies[k], fetch_columns);
            ppfile = file;
          } else {
            print_line_one_pass(lines[k], requests[k], replies[k], fetch_columns);
          }
        }
      }
      // The count was set again for each file, so this checks the one-pass printer, which ran
      // last. After the jump 100 lines remain: from -15, start / 2 + 7 is 0 and the final count is
      // 100.
      EXPECT_EQ(cycle_count, static_cast<int32_t>(static_cast<uint32_t>(start / 2 + 7) + 100u));
    }
  }

  // No file: nothing written, the cycle number stays.
  ppfile = nullptr;
  cycle_count = 5;
  print_line_one_pass(ports(), {}, {}, 2);
  EXPECT_EQ(cycle_count, 5);

  // Both files must be closed before they are read, since the end of the text may still be in the
  // buffers.
  ASSERT_EQ(plain.close(), 0);
  ASSERT_EQ(one_pass.close(), 0);
  auto slurp = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string want = slurp(dir / "plain");
  const std::string got = slurp(dir / "one_pass");
  // Makes sure the text was long enough to fill the buffer more than twice; with less, the refills
  // would go untested and the comparison would still pass.
  EXPECT_GT(want.size(), 2 * output_file::buffer_size);
  EXPECT_EQ(got.size(), want.size());
  // The first line that differs, if any.
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  // Steps back to the newline that begins the differing line, so a failure shows that line from
  // its start. The position is never beyond the end of either text, so substr cannot throw even
  // when one is shorter.
  const std::size_t line = want.rfind('\n', at) == std::string::npos ? 0 : want.rfind('\n', at);
  EXPECT_EQ(got.substr(line, 200), want.substr(line, 200));
  std::filesystem::remove_all(dir);
}

// The one-pass line against the column-by-column one where next PCs and
// words repeat, as in a program's loop: next PCs from a few small multiples
// of four, whose column texts are kept, and a few that are not kept (not a
// multiple of four, 8192 and above, five digits, a small low word under a high
// one); words from a few, so that a
// kept text is found, replaced by another word's at the same next PC, and
// found again; the fetch pair with either word changed alone.
TEST(PrinterLine, KeptColumnTextsFollowTheWords) {
  const auto dir = std::filesystem::temp_directory_path() / ("pipe_print_kept." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::mt19937_64 rng(7);
  const uint64_t npcs[] = {0, 4, 8, 12, 8188, 4, 8, 8192, 10000, 6, 0xfffffffc, 0x100000004};
  const uint32_t words[] = {NOP_WORD, HALT_WORD, 0, 0xffffffff, 0x47e10402, 0x40220403, 0xa4200000};
  // Seven draws in eight come from the first four entries, all multiples of four below 8192, so
  // the same next PC soon returns with another word. The eighth draws from the whole list, where
  // 0x100000004 shares its low half with 4 and must not be mistaken for it.
  auto npc = [&] { return npcs[rng() % (rng() % 8 == 0 ? std::size(npcs) : 4)]; };
  auto word = [&] { return words[rng() % std::size(words)]; };
  for (const unsigned fetch_columns : {2u, 1u}) {
    std::vector<pipeline_trace_ports> lines(3000);
    for (pipeline_trace_ports& t : lines) {
      t.trace_fetch_IR_1 = word();
      t.trace_fetch_IR_2 = word();
      t.trace_fetch_NPC = npc();
      t.trace_fetch_valid = rng() % 4 != 0;
      for (trace_column& c : t.trace_columns) c = {word(), npc(), rng() % 4 != 0};
    }
    std::string texts[2];
    for (int one_pass = 0; one_pass < 2; ++one_pass) {
      const auto path = dir / (one_pass != 0 ? "one_pass" : "plain");
      output_file file;
      ASSERT_EQ(file.create(path.string()), 0);
      ppfile = &file;
      cycle_count = 0;
      for (const pipeline_trace_ports& t : lines) {
        if (one_pass != 0)
          print_line_one_pass(t, {}, {}, fetch_columns);
        else
          print_line(t, {}, {}, fetch_columns);
      }
      // The file is local to this pass, so the global must let go of it before the loop body ends.
      ppfile = nullptr;
      ASSERT_EQ(file.close(), 0);
      std::ifstream in(path, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      texts[one_pass] = s.str();
    }
    // The scan below checks its position against the first text only, so it relies on this fatal
    // check to stay inside the second one as well.
    ASSERT_EQ(texts[1].size(), texts[0].size());
    std::size_t at = 0;
    while (at < texts[0].size() && texts[0][at] == texts[1][at]) ++at;
    const std::size_t line = texts[0].rfind('\n', at) == std::string::npos ? 0 : texts[0].rfind('\n', at);
    EXPECT_EQ(texts[1].substr(line, 120), texts[0].substr(line, 120)) << fetch_columns << " fetch columns";
  }
  std::filesystem::remove_all(dir);
}

// The writeback line's pieces against printf: PCs whose text is kept, made
// and then found again, PCs that are not kept (not a multiple of four, 8192
// and above, above 32 bits), and every register index.
TEST(WritebackText, PcAndRegisterMatchPrintf) {
  // The order matters: 0, 4 and 8188 each come back after other PCs, so their text is first made
  // and later found. Between them stand values that share low bits with a kept one: 0x3ffc equals
  // 0x1ffc in its low 13 bits, and 2^32 has the low half of 0. A lookup that ignored the higher
  // bits would print the wrong PC.
  const uint64_t pcs[] = {0,
                          4,
                          8188,
                          0,
                          4,
                          8192,
                          8196,
                          2,
                          8189,
                          0x1ffc,
                          0x3ffc,
                          8188,
                          4,
                          0,
                          uint64_t{1} << 32,
                          ~uint64_t{3},
                          0xfedcba9876543210,
                          0x1000,
                          0x1000};
  char got[64];
  char want[64];
  for (const uint64_t pc : pcs) {
    std::snprintf(want, sizeof want, "PC=%016" PRIx64 ", ", pc);
    EXPECT_EQ(std::string(got, put_writeback_pc(got, pc)), want) << std::hex << pc;
  }
  // Indices below 10 are padded with a space, as in "REG[ 3]=", so the text has the same length
  // for all 32 registers.
  for (unsigned idx = 0; idx < 32; ++idx) {
    std::snprintf(want, sizeof want, "REG[%2u]=", idx);
    EXPECT_EQ(std::string(got, put_writeback_register(got, idx)), want);
  }
}
