#include "testbench/pipe_print.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace coresim;

namespace {

uint32_t operate(uint32_t opcode, uint32_t function) { return (opcode << 26) | (function << 5); }

std::string padded(uint32_t word, bool valid) {
  const mnemonic& m = instr_mnemonic(word, valid);
  return std::string(m.padded, sizeof m.padded);
}

// The trace file is an in-memory stream; text() reads what has been written.
class Printer : public ::testing::Test {
 protected:
  void SetUp() override {
    cycle_count = 0;
    ppfile = open_memstream(&buffer_, &size_);
  }
  void TearDown() override {
    print_flush();
    if (ppfile != nullptr) std::fclose(ppfile);
    ppfile = nullptr;
    std::free(buffer_);
  }
  std::string text() {
    print_flush();
    std::fflush(ppfile);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

TEST(Mnemonics, SelectionRulesAndTableEdges) {
  struct mnemonic_case {
    uint32_t word;
    bool valid;
    const char* want;
  };
  const mnemonic_case cases[] = {
      {0x47ff041f, false, "-"},
      {0x40220403, false, "-"},
      {0x47ff041f, true, "nop"},
      {0x00000555, true, "halt"},
      {0x00000556, true, "call_pal"},
      {0x00000000, true, "call_pal"},
      {0x40220403, true, "addq"},     // addq r1,r2,r3
      {0x40201403, true, "addq"},     // literal form: bit 12 is not part of the function
      {0x47e20403, true, "bis"},      // not the nop word: same opcode and function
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
    want.resize(8, ' ');
    EXPECT_EQ(padded(c.word, c.valid), want) << std::hex << c.word << " valid " << c.valid;
  }
}

TEST(Mnemonics, EveryOpcodeNamesAsManyCodesAsTheTableLists) {
  int fixed = 0;
  for (uint32_t op = 1; op < 64; ++op) {
    if (op >= 0x10 && op <= 0x13) continue;
    if (padded(op << 26, true) != "invalid ") ++fixed;
  }
  EXPECT_EQ(fixed, 46);
  const int per_opcode[] = {22, 16, 26, 5};
  for (uint32_t op = 0x10; op <= 0x13; ++op) {
    int named = 0;
    for (uint32_t f = 0; f < 128; ++f)
      if (operate(op, f) != 0x47ff041fu && padded(operate(op, f), true) != "invalid ") ++named;
    EXPECT_EQ(named, per_opcode[op - 0x10]) << "opcode " << std::hex << op;
  }
}

TEST(Mnemonics, PackedRightAligned) {
  EXPECT_EQ(instr_mnemonic(0x47ff041f, false).packed, 0x2du);
  EXPECT_EQ(instr_mnemonic(0x20000000, true).packed, 0x6c6461u);  // "lda"
  EXPECT_EQ(instr_mnemonic(0x00000556, true).packed, 0x63616c6c5f70616cu);  // "call_pal"
  EXPECT_EQ(instr_mnemonic(0x6c000000, true).packed, 0x696e76616c6964u);  // "invalid"
}

TEST_F(Printer, StageColumns) {
  print_stage(" ", 0x47ff041f, 4, 1);
  print_stage("|", 0x47ff041f, 8, 0);
  print_stage("|", 0x00000556, 12, 1);
  print_stage("|", 0x00000555, -4, 7);
  print_stage("|", 0x40220403, 10000, 1);
  EXPECT_EQ(text(), "    4:nop     |   8:-       |  12:call_pal|  -4:halt    |10000:addq    ");
}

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
    const std::string before = text();
    print_reg(static_cast<int32_t>(c.hi), static_cast<int32_t>(c.lo), c.idx, c.en);
    EXPECT_EQ(text().substr(before.size()), c.want) << std::hex << c.hi << ":" << c.lo;
  }
}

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
    print_membus(c.command, c.response, static_cast<int32_t>(c.addr_hi),
                 static_cast<int32_t>(c.addr_lo), static_cast<int32_t>(c.data_hi),
                 static_cast<int32_t>(c.data_lo));
    EXPECT_EQ(text().substr(before.size()), c.want) << "command " << c.command;
  }
}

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
  const auto dir = std::filesystem::temp_directory_path() / ("pipe_print_test." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto old_dir = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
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

  print_header("head one\n");
  print_header("head two");
  print_cycles();
  print_stage(" ", 0x47ff041f, 0, 0);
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

  std::filesystem::current_path(old_dir);
  std::filesystem::remove_all(dir);
}
