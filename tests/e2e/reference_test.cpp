// The scripts around the programs: tools/assemble against the disassembler,
// tools/reference-run against hand-checked final memories and registers, and
// both scripts' refusals.
#include "tests/support/tools_support.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace coresim::test;

namespace {

fs::path program(const std::string& name) { return source_root() / "programs" / (name + ".s"); }

// Assembles `source` into dir/<stem>.mem; fails the test on an error.
fs::path assemble_ok(const temp_dir& dir, const fs::path& source) {
  // The output takes the stem of the source, so two sources with the same stem assembled into one
  // directory would overwrite each other.
  const fs::path mem = dir / (source.stem().string() + ".mem");
  const command_result r = assemble(source_root(), source, mem);
  // An ASSERT cannot be used in a function that returns a value, so a failed assembly is recorded
  // and the caller still gets the path, which may then name no file.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return mem;
}

memory_image image_of(const fs::path& mem) { return read_image(mem); }

// The 32-bit words of the .text of `source`, by address, as the cross
// disassembler shows them for an object file assembled here.
std::map<uint64_t, uint32_t> disassembled_words(const temp_dir& dir, const fs::path& source) {
  const fs::path object = dir / (source.stem().string() + ".o");
  const command_result as = run_command("alpha-linux-gnu-as -o " + shell_quote(object.string()) + " " +
                                        shell_quote(source.string()));
  EXPECT_EQ(as.exit_code, 0) << as.err;
  // Without -z the disassembler skips runs of zero words, and expect_mem_matches_disassembly would
  // then miss addresses below the end of the program.
  const command_result dis = run_command("alpha-linux-gnu-objdump -d -z " + shell_quote(object.string()));
  EXPECT_EQ(dis.exit_code, 0) << dis.err;
  // "   1c:\t55 05 00 00 \tcall_pal\t0x555": the address, then the bytes in memory order.
  const std::regex line(R"(^\s*([0-9a-f]+):\s+([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2})\s)");
  std::map<uint64_t, uint32_t> words;
  std::istringstream in(dis.out);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    // Headings, label lines and blank lines do not match and are skipped; only lines with an
    // address and four bytes give a word.
    if (!std::regex_search(text, m, line)) continue;
    uint32_t word = 0;
    // Memory order is little-endian, so the last byte shown is the most significant and the loop
    // runs downwards: 55 05 00 00 becomes 0x00000555. Group 1 is the address, which puts byte b in
    // group 2 + b.
    for (int b = 3; b >= 0; --b)
      word = (word << 8) | static_cast<uint32_t>(std::stoul(m[2 + b].str(), nullptr, 16));
    words[std::stoull(m[1].str(), nullptr, 16)] = word;
  }
  return words;
}

// Every word of program.mem is the disassembler's word at its address, the
// file ends with the last word of the program, and each line is 16 lower-case
// hex digits. Returns the text of program.mem.
std::string expect_mem_matches_disassembly(const fs::path& source) {
  SCOPED_TRACE(source.string());
  const temp_dir dir("coresim-asm");
  const fs::path mem = assemble_ok(dir, source);
  const std::map<uint64_t, uint32_t> words = disassembled_words(dir, source);
  const std::string text = read_file(mem);
  EXPECT_FALSE(words.empty());
  // rbegin() below needs at least one entry; the EXPECT before this has already failed the test.
  if (words.empty()) return text;

  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The map is ordered by address, so its last key is the last word of the program and `end` is
  // the first byte after it.
  const uint64_t end = words.rbegin()->first + 4;
  // Each line holds 8 bytes and a half-filled one still counts: three words end at 12, and (12 +
  // 7) / 8 gives 2 lines.
  EXPECT_EQ(lines.size(), (end + 7) / 8);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // This check has to come before stoull, which throws on text that is not hex and on values
    // over 64 bits. One malformed line ends the loop, since those after it would add little.
    if (!std::regex_match(lines[k], std::regex("[0-9a-f]{16}"))) {
      ADD_FAILURE() << "line " << k << ": " << lines[k];
      break;
    }
    const uint64_t line_value = std::stoull(lines[k], nullptr, 16);
    for (uint64_t half = 0; half < 2; ++half) {
      const uint64_t address = 8 * k + 4 * half;
      const auto found = words.find(address);
      const uint64_t expected = found == words.end() ? 0 : found->second;  // zero padding after the end
      EXPECT_EQ((line_value >> (32 * half)) & 0xffffffffu, expected) << "address " << address;
      // A gap inside the program would otherwise pass as a zero word, because `expected` is 0 both
      // for a word that is missing and for one that really is zero.
      if (address < end) {
        EXPECT_NE(found, words.end()) << "no disassembled word at " << address;
      }
    }
  }
  return text;
}

std::vector<fs::path> all_programs() {
  std::vector<fs::path> sources;
  for (const auto& entry : fs::directory_iterator(source_root() / "programs")) {
    if (entry.path().extension() == ".s") sources.push_back(entry.path());
  }
  // A directory iterator gives its entries in no fixed order; sorting keeps the order of the tests
  // and their failures the same from run to run.
  std::sort(sources.begin(), sources.end());
  return sources;
}

TEST(Assemble, WordsEqualTheDisassemblersForEveryProgram) {
  const std::vector<fs::path> sources = all_programs();
  // The loop below would pass without checking anything if the directory yielded no sources, so a
  // minimum number is required first.
  ASSERT_GE(sources.size(), 8u);
  for (const fs::path& source : sources) expect_mem_matches_disassembly(source);
}

TEST(Programs, StayInsideTheInstructionSubset) {
  // By the disassembler's names (it prints BIS as "or", "mov" or "clr", BIC as
  // "andnot", ORNOT of r31 as "not", SUBQ from r31 as "negq"). Words under the
  // label "data" are data. The only PAL call is the HALT word.
  const std::set<std::string> allowed = {
      "lda",    "ldq",    "stq",    "addq", "subq", "negq", "cmpeq", "cmplt", "cmple", "cmpult",
      "cmpule", "and",    "andnot", "or",   "mov",  "clr",  "nop",   "ornot", "not",   "xor",
      "eqv",    "xornot", "srl",    "sll",  "sra",  "mulq", "jmp",   "jsr",   "ret",   "br",
      "bsr",    "blbc",   "beq",    "blt",  "ble",  "blbs", "bne",   "bge",   "bgt"};
  const std::regex symbol(R"(^[0-9a-f]+ <([^>]+)>:)");
  // Group 2 is the mnemonic and group 3 the first operand, which is empty for an instruction
  // without operands. The four bytes are matched but not captured.
  const std::regex insn(R"(^\s*([0-9a-f]+):\s+(?:[0-9a-f]{2} ){4}\s*(\S+)\s*(\S*))");
  const temp_dir dir("coresim-asm");
  for (const fs::path& source : all_programs()) {
    SCOPED_TRACE(source.string());
    const fs::path object = dir / "prog.o";
    // Every program reuses the same prog.o, so a failure must stop the test here; going on would
    // disassemble the object of the program before it.
    ASSERT_EQ(run_command("alpha-linux-gnu-as -o " + shell_quote(object.string()) + " " +
                          shell_quote(source.string()))
                  .exit_code,
              0);
    const command_result dis = run_command("alpha-linux-gnu-objdump -d -z " + shell_quote(object.string()));
    std::istringstream in(dis.out);
    std::string label;
    unsigned halts = 0;
    for (std::string text; std::getline(in, text);) {
      std::smatch m;
      // A label holds until the next symbol line, so everything after "data" is skipped up to the
      // next label, and words before the first label are checked as instructions.
      if (std::regex_search(text, m, symbol)) {
        label = m[1].str();
      } else if (label != "data" && std::regex_search(text, m, insn)) {
        const std::string mnemonic = m[2].str();
        if (mnemonic == "call_pal") {
          EXPECT_EQ(m[3].str(), "0x555") << text;
          ++halts;
        } else {
          EXPECT_TRUE(allowed.count(mnemonic)) << text;
        }
      }
    }
    // Counted outside the data only: a program with no HALT, or with a second one, fails even if
    // all its other instructions are allowed.
    EXPECT_EQ(halts, 1u);
  }
}

TEST(Assemble, OddWordCountIsPaddedAndEncodingsMatch) {
  // Three words: the last line's upper half is padding. The forms cover
  // literal and register operands, negative displacements, a backward branch
  // and jumps with their hint bits.
  const temp_dir dir("coresim-asm");
  const fs::path source = dir / "forms.s";
  // The displacements -32768 and 32760 lie at or near the ends of the signed 16-bit field, and 255
  // is the largest 8-bit literal. Sixteen words come before the .p2align, which therefore adds
  // nothing, and the final bis is the seventeenth. The text ends at 68 and takes (68 + 7) / 8 = 9
  // lines, the ninth half padding.
  write_file(source,
             "\t.set noreorder\n\t.set nomacro\n\t.text\n"
             "top:\tlda $1, -32768($2)\n\tstq $3, -8($30)\n\tldq $4, 32760($5)\n"
             "\taddq $1, 255, $2\n\tsubq $1, $2, $3\n\tmulq $4, 0, $5\n\tsra $6, 63, $7\n"
             "\tcmpule $8, $9, $10\n\tornot $31, $31, $11\n\teqv $12, 1, $13\n"
             "\tbgt $1, top\n\tbsr $26, top\n\tjmp $31, ($1)\n\tjsr $26, ($27)\n\tret $31, ($26), 1\n"
             "\tcall_pal 0x555\n\t.p2align 3, 0\n\tbis $31, $31, $31\n");
  expect_mem_matches_disassembly(source);
  const fs::path three = dir / "three.s";
  write_file(three, "\t.text\n\taddq $31, 1, $1\n\taddq $1, 1, $1\n\tcall_pal 0x555\n");
  // The only encodings written out by hand, so this does not rest on the disassembler alone. The
  // first addq, 43e03401, is at address 0 and so stands on the right of line one; the HALT at
  // address 8 has zero padding above it.
  EXPECT_EQ(expect_mem_matches_disassembly(three), "4020340143e03401\n0000000000000555\n");
}

TEST(Assemble, RefusesProgramsThatDoNotFitOrDoNotAssemble) {
  struct refusal_case {
    const char* name;
    const char* text;
    bool accepted;
  };
  // The first two cases sit on either side of the limit: a quadword at 0xfff8 ends exactly at
  // 0x10000, the size of memory, while one at 0x10000 starts past it. The .bss case shows that
  // zero-filled data counts towards the size too.
  const refusal_case cases[] = {
      {"last_word", "\t.text\n\tcall_pal 0x555\n\t.org 0xfff8\n\t.quad 1\n", true},
      {"one_word_past", "\t.text\n\tcall_pal 0x555\n\t.org 0x10000\n\t.quad 1\n", false},
      {"zero_data_past", "\t.text\n\tcall_pal 0x555\n\t.bss\n\t.skip 0x10000\n", false},
      {"bad_mnemonic", "\t.text\n\tfrobnicate $1, $2\n\tcall_pal 0x555\n", false},
      {"undefined_label", "\t.text\n\tbr $31, nowhere\n", false},
  };
  const temp_dir dir("coresim-asm");
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = dir / (std::string(c.name) + ".s");
    const fs::path mem = dir / (std::string(c.name) + ".mem");
    write_file(source, c.text);
    const command_result r = assemble(source_root(), source, mem);
    if (c.accepted) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      const memory_image image = image_of(mem);
      // Index 8191 is byte address 0xfff8 divided by 8, the last quadword of the image.
      EXPECT_EQ(image[8191], 1u);
      EXPECT_EQ(image[0], 0x555u);
    } else {
      EXPECT_NE(r.exit_code, 0);
      // A refusal has to name the source it is about and leave no output behind, so that a later
      // step cannot pick up a partial image.
      EXPECT_NE(r.err.find(source.filename().string()), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(mem));
    }
  }
}

// The final memory of a program: its image with the hand-checked words over it.
struct memory_case {
  const char* program;
  // Addresses are multiples of 8, because the test indexes the image by address / 8. Each must be
  // a word that is zero in the image, and none may appear twice with a nonzero value, or the check
  // before the overlay fails.
  std::vector<std::pair<uint64_t, uint64_t>> writes;  // byte address, value
};

// Plain recursion grows exponentially with n, which is fine for the arguments up to 20 used here.
// fib(1) and fib(2) are both 1.
uint64_t fib(int n) { return n < 2 ? static_cast<uint64_t>(n) : fib(n - 1) + fib(n - 2); }

std::vector<memory_case> memory_cases() {
  std::vector<memory_case> cases;
  // Negative results are written as 64-bit two's complement: 0xfffffffffffffc11 is -1007.
  cases.push_back({"arith",
                   {{0x1000, 0x3e1},
                    {0x1008, 0xfffffffffffffc11},
                    {0x1010, 0x4e7},
                    {0x1018, 0xffffffffffffffff},
                    {0x1020, 0x1},
                    {0x1028, 0x320},
                    {0x1030, 0x3d8},
                    {0x1038, 0x83e7},
                    {0x1040, 0x0a50},
                    {0x1048, 0x500a},
                    {0x1050, 0x5ffa},
                    {0x1058, 0xfffffffffffffa5f},
                    {0x1060, 0x55aa},
                    {0x1068, 0xffffffffffffaa55},
                    {0x1070, 0x5a},
                    {0x1078, 0xfffffffffffffff8},
                    {0x1080, 0x80},
                    {0x1088, 0xffffffffffffffff},
                    {0x1090, 0xffffffffffffff06},
                    {0x1098, 0xfffffffffffffffa},
                    {0x10a0, 0x123456789abcdef0},
                    {0x10a8, 0x8000000000000000},
                    {0x10b0, 0x8000000000000000},
                    {0x10b8, 0x923456789abcdeef},
                    {0x10c0, 0x123456789abcdef1}}});
  // Bits 0..4: EQ, LT, LE, ULT, ULE; above them the pair number.
  cases.push_back({"compare",
                   {{0x1000, 0x115},
                    {0x1008, 0x21e},
                    {0x1010, 0x300},
                    {0x1018, 0x406},
                    {0x1020, 0x518},
                    {0x1028, 0x606},
                    {0x1030, 0x718},
                    {0x1038, 0x81e},
                    {0x1040, 0x915},
                    {0x1048, 0xa15},
                    {0x1050, 0xb06},
                    {0x1058, 0xc15},
                    {0x1060, 0xd1e},
                    {0x1068, 0xe00}}});
  // 1 taken, 2 not taken, in the order of the program's cases.
  memory_case branches{"branches", {}};
  // The 22 entries fill 0x1000 to 0x10a8, so the extra words added below start at 0x10b0. Adding a
  // case here moves the end of the table and would collide with them.
  const int taken[] = {1, 2, 1, 2, 1, 2, 2, 1, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 2, 1, 1, 1};
  for (std::size_t i = 0; i < std::size(taken); ++i) branches.writes.emplace_back(0x1000 + 8 * i, taken[i]);
  branches.writes.insert(branches.writes.end(), {{0x10b0, 15}, {0x10b8, 35}, {0x10c0, 1}, {0x10c8, 7}});
  cases.push_back(branches);
  memory_case loop{"loop", {}};
  for (int n = 1; n <= 20; ++n) loop.writes.emplace_back(0x1000 + 8 * (n - 1), fib(n));
  // 17710 equals the sum of the twenty values before it, fib(22) - 1, and 20 is how many there
  // are.
  loop.writes.insert(loop.writes.end(), {{0x1100, 17710}, {0x1108, 20}});
  cases.push_back(loop);
  memory_case memory{"memory",
                     {{0x1000, 0x1264},
                      {0x1008, 0x1235},
                      {0x1010, 0x66},
                      {0x1018, 0x66},
                      {0x1020, 0x3333},
                      {0x1028, 0x6666},
                      {0x1030, 0x4444},
                      {0x1038, 0x1234},
                      {0x1040, 0x0fffffffffffffff},
                      {0x1048, 36},
                      {0x10f8, 0x1234},
                      {0xfff8, 0xffffffffffffffff}}};
  // The values 1 to 8 go to 0x1200 to 0x1238; their sum is the 36 expected at 0x1048.
  for (uint64_t i = 0; i < 8; ++i) memory.writes.emplace_back(0x1200 + 8 * i, i + 1);
  cases.push_back(memory);
  return cases;
}

TEST(ReferenceRun, FinalMemoryOfProgramsEqualsHandCheckedValues) {
  const temp_dir dir("coresim-ref");
  for (const memory_case& c : memory_cases()) {
    SCOPED_TRACE(c.program);
    const fs::path mem = assemble_ok(dir, program(c.program));
    // The program's own words are still in memory at the end, so the expected dump starts from the
    // image and the hand values go on top.
    memory_image expected = image_of(mem);
    // This store hits a word that is already nonzero, which the overlay loop would reject, so it
    // is handled apart. The word is found by its value, so 0x7777 must not occur earlier in the
    // image.
    if (std::string(c.program) == "memory") {
      // The program stores 0x3333 over the image's data word 0x7777.
      const auto data = std::find(expected.begin(), expected.end(), 0x7777u);
      ASSERT_NE(data, expected.end());
      *data = 0x3333;
    }
    for (const auto& [address, value] : c.writes) {
      ASSERT_EQ(expected[address / 8], 0u) << "hand value over program text at " << address;
      expected[address / 8] = value;
    }
    const command_result r = reference_run(source_root(), mem);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The whole dump is compared, so a stray store to an address that is not in the table fails as
    // well.
    EXPECT_EQ(r.out, format_memory_dump(expected));
  }
}

TEST(ReferenceRun, DumpFormatAtTheEdgesOfMemory) {
  // A block that reaches the last line is closed by the final "@@@" alone.
  const temp_dir dir("coresim-ref");
  const command_result r = reference_run(source_root(), assemble_ok(dir, program("memory")));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string tail = "@@@\n@@@ mem[65528] = ffffffffffffffff : 18446744073709551615\n@@@\n";
  // Guards the subtraction below, which is unsigned and would wrap around on a shorter output.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.out.substr(0, 4), "@@@\n");

  // The loader side of "program.mem": comments and line addresses.
  const fs::path mem = dir / "hand.mem";
  write_file(mem, "// HALT first\n0000000000000555 /* a\n comment */ @1 8\n@10 ffffffffffffffff 2\n");
  const command_result hand = reference_run(source_root(), mem);
  EXPECT_EQ(hand.exit_code, 0) << hand.err;
  EXPECT_EQ(hand.out,
            "@@@\n"
            "@@@ mem[    0] = 0000000000000555 : 1365\n"
            "@@@ mem[    8] = 0000000000000008 : 8\n"
            "@@@\n"
            "@@@ mem[  128] = ffffffffffffffff : 18446744073709551615\n"
            "@@@ mem[  136] = 0000000000000002 : 2\n"
            "@@@\n"
            "@@@\n");
}

struct register_case {
  const char* program;
  // Registers not listed are expected to be zero, not ignored: the test fills a zeroed array from
  // this map and compares all 32.
  std::map<unsigned, uint64_t> nonzero;
};

TEST(ReferenceRun, RegistersAtTheHaltEqualHandCheckedValues) {
  // Products keep their low 64 bits. In mulchain, registers 1 to 6 hold 3 and its repeated squares
  // up to 3^32, and register 7 is 3^64 reduced modulo 2^64. Register 13 is 20!, the largest
  // factorial that fits, and register 15 is 21! after wrapping.
  const register_case cases[] = {
      // clang-format off
      {"mispredict",
       {{1, 32}, {2, 32}, {3, 1044}, {4, 16}, {5, 32}, {6, 64}, {10, 0x6d3a5c91e2b4f087}, {12, 3}, {13, 3969}}},
      {"mulchain",
       {{1, 3},
        {2, 9},
        {3, 81},
        {4, 6561},
        {5, 43046721},
        {6, 1853020188851841},
        {7, 0x7932278c797ebd01},
        {8, 0x6b9676a56c7c3703},
        {9, 0xfffffffffffffffb},
        {10, 0xffffffffffffffdd},
        {11, 25},
        {12, 765},
        {13, 2432902008176640000},
        {15, 0xc5077d36b8c40000}}},
      {"callloop", {{2, 6138}, {3, 10}, {4, 10}, {5, 25}, {6, 5}, {7, 1}, {25, 0x20}, {26, 0x2c}, {27, 0x58}}},
      // clang-format on
  };
  const temp_dir dir("coresim-ref");
  for (const register_case& c : cases) {
    SCOPED_TRACE(c.program);
    const fs::path mem = assemble_ok(dir, program(c.program));
    std::array<uint64_t, 32> regs{};
    for (const auto& [index, value] : c.nonzero) regs[index] = value;
    const command_result r = reference_run(source_root(), mem, /*regs=*/true);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // No stores: the final memory is the image itself.
    EXPECT_EQ(r.out, format_memory_dump(image_of(mem)) + format_registers(regs));
  }
}

TEST(ReferenceRun, SignalDeliveryLeavesMemoryAndRegistersAlone) {
  // The stack pointer aimed into the program's memory: the halt is reported
  // from a stack of the emulator's own, so nothing appears below 0x200.
  const temp_dir dir("coresim-ref");
  const fs::path source = dir / "sp.s";
  // In the Alpha calling convention $16 carries the first argument, $26 the return address and $30
  // the stack pointer, and entering a signal handler sets all three. Each gets a recognisable
  // value here, so one changed by the delivery shows in the register lines, and a frame written
  // below 0x200 shows in the dump.
  write_file(source,
             "\t.set nomacro\n\t.text\n\tlda $30, 0x200($31)\n\tlda $16, 0x1234($31)\n"
             "\tlda $26, -1($31)\n\tcall_pal 0x555\n");
  const fs::path mem = assemble_ok(dir, source);
  std::array<uint64_t, 32> regs{};
  regs[16] = 0x1234;
  // lda sign-extends its displacement, so -1 fills all 64 bits.
  regs[26] = 0xffffffffffffffff;
  regs[30] = 0x200;
  const command_result r = reference_run(source_root(), mem, /*regs=*/true);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, format_memory_dump(image_of(mem)) + format_registers(regs));
}

TEST(ReferenceRun, RefusesProgramsThatDoNotReachTheirHalt) {
  struct refusal_case {
    const char* name;
    const char* text;
    const char* reason;
  };
  // Running off the end meets the zero word after the single addq, hence pc 0x4. A displacement of
  // lda stops at 0x7fff, so 0x10000 is built by doubling 0x4000 twice. The load then faults at its
  // own pc, 0xc, while the jump succeeds and the fetch at its target faults, so the pc reported is
  // 0x10000.
  const refusal_case cases[] = {
      // clang-format off
      {"runs_off_the_end", "\t.text\n\taddq $31, 1, $1\n", "illegal instruction word 0x00000000 at pc 0x4"},
      {"other_call_pal", "\t.text\n\tcall_pal 0x554\n\tcall_pal 0x555\n", "illegal instruction word 0x00000554"},
      {"load_past_memory",
       "\t.set nomacro\n\t.text\n\tlda $1, 0x4000($31)\n\taddq $1, $1, $1\n\taddq $1, $1, $1\n"
       "\tldq $2, 0($1)\n\tcall_pal 0x555\n",
       "fault SIGSEGV at pc 0xc (address 0x10000)"},
      {"jump_past_memory",
       "\t.set nomacro\n\t.text\n\tlda $1, 0x4000($31)\n\taddq $1, $1, $1\n\taddq $1, $1, $1\n"
       "\tjmp $31, ($1)\n\tcall_pal 0x555\n",
       "fault SIGSEGV at pc 0x10000"},
      {"endless_loop", "\t.set nomacro\n\t.text\nl:\tbr $31, l\n\tcall_pal 0x555\n", "no HALT within 1 s"},
      // clang-format on
  };
  const temp_dir dir("coresim-ref");
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = dir / (std::string(c.name) + ".s");
    write_file(source, c.text);
    const fs::path mem = assemble_ok(dir, source);
    // The short limit keeps the endless loop from holding up the suite and must agree with the
    // "within 1 s" in that case's reason.
    const command_result r = reference_run(source_root(), mem, /*regs=*/true, /*timeout_seconds=*/1);
    EXPECT_NE(r.exit_code, 0);
    // Standard output stays empty on a failure, so a caller cannot take a partial dump for a
    // result.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(mem.filename().string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

TEST(ReferenceRun, RefusesMalformedImages) {
  const temp_dir dir("coresim-ref");
  const char* const images[] = {"@2000 555\n", "0x555\n", "11112222333344445\n", "555 @zz\n"};
  for (const char* text : images) {
    SCOPED_TRACE(text);
    const fs::path mem = dir / "bad.mem";
    write_file(mem, text);
    const command_result r = reference_run(source_root(), mem);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("bad.mem:1:"), std::string::npos) << r.err;
  }
}

}  // namespace
