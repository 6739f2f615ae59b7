// Programs of tools/gen-program run from reset to their HALT through the real
// test bench, on the in-order core and on the out-of-order core in every named
// configuration; their final memory and registers must equal the reference
// emulator's, every cycle must settle the same twice, every configuration must
// retire the same number of instructions and the two cores the same
// instructions.
//
// Which seeds run: 1 to 36 by default. CORESIM_RANDOM_SEEDS=FIRST:COUNT picks
// another range (tools/check-random runs thousands of them that way).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/reference_check.h"
#include "tests/support/tools_support.h"

namespace {

namespace fs = std::filesystem;
namespace tl = coresim::test;
using namespace coresim;
using namespace coresim::ooo;

// Far above what any generated program needs (a few thousand cycles).
constexpr uint64_t cycle_bound = 200000;

tl::command_result generate(const fs::path& out, unsigned seed, bool memory, const std::string& extra = "") {
  std::string command = tl::shell_quote((tl::source_root() / "tools" / "gen-program").string()) + " --seed " +
                        std::to_string(seed) + (memory ? "" : " --no-memory") + extra + " " +
                        tl::shell_quote(out.string());
  return tl::run_command(command);
}

std::string reproduce(unsigned seed, bool memory) {
  return "reproduce: tools/gen-program --seed " + std::to_string(seed) + (memory ? "" : " --no-memory") +
         " p.s";
}

using tl::reference_state;

// Writes dir/program.mem for `seed` and runs it under the reference emulator.
void prepare(const tl::temp_dir& dir, unsigned seed, bool memory, reference_state& ref) {
  const auto gen = generate(dir / "p.s", seed, memory);
  ASSERT_EQ(gen.exit_code, 0) << gen.err;
  const auto as = tl::assemble(tl::source_root(), dir / "p.s", dir / "program.mem");
  ASSERT_EQ(as.exit_code, 0) << as.err;
  tl::run_reference(dir, ref);
}

// Runs dir/program.mem on the in-order core; returns its instruction count
// (0 when the run failed).
uint32_t expect_in_order_matches(const tl::temp_dir& dir, const reference_state& ref) {
  SCOPED_TRACE("in-order core");
  const test::program_run r = test::run_base(dir);
  return tl::expect_matches_reference(r, ref) ? r.instr_count : 0;
}

// The program of `seed` on both cores. The in-order report comes before the
// edge that counts the HALT, the out-of-order one after it.
void expect_both_cores_match(unsigned seed, bool memory) {
  SCOPED_TRACE(reproduce(seed, memory));
  tl::temp_dir dir("coresim-random");
  reference_state ref;
  ASSERT_NO_FATAL_FAILURE(prepare(dir, seed, memory, ref));
  const uint32_t retired = tl::expect_every_config_matches_reference(dir, ref, cycle_bound);
  const uint32_t completed = expect_in_order_matches(dir, ref);
  if (retired != 0 && completed != 0) {
    EXPECT_EQ(completed + 1, retired) << "the cores ran different instructions";
  }
}

void expect_in_order_core_matches(unsigned seed, bool memory) {
  SCOPED_TRACE(reproduce(seed, memory));
  tl::temp_dir dir("coresim-random");
  reference_state ref;
  ASSERT_NO_FATAL_FAILURE(prepare(dir, seed, memory, ref));
  expect_in_order_matches(dir, ref);
}

// Seeds 1..36, or the range that CORESIM_RANDOM_SEEDS=FIRST:COUNT names.
std::vector<unsigned> seeds() {
  unsigned first = 1;
  unsigned count = 36;
  if (const char* range = std::getenv("CORESIM_RANDOM_SEEDS")) {
    unsigned f = 0;
    unsigned c = 0;
    char tail = 0;
    if (std::sscanf(range, "%u:%u%c", &f, &c, &tail) != 2) {
      std::fprintf(stderr, "random_programs_test: CORESIM_RANDOM_SEEDS=%s is not FIRST:COUNT\n", range);
      std::exit(2);
    }
    first = f;
    count = c;
  }
  std::vector<unsigned> list;
  for (unsigned i = 0; i < count; ++i) list.push_back(first + i);
  return list;
}

std::string seed_name(const ::testing::TestParamInfo<unsigned>& info) {
  return "seed_" + std::to_string(info.param);
}

// The in-order core alone (tools/check-random --in-order runs these).
class InOrderLoadFreeProgram : public ::testing::TestWithParam<unsigned> {};
class InOrderMemoryProgram : public ::testing::TestWithParam<unsigned> {};

TEST_P(InOrderLoadFreeProgram, MatchesReference) { expect_in_order_core_matches(GetParam(), false); }
TEST_P(InOrderMemoryProgram, MatchesReference) { expect_in_order_core_matches(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Seeds, InOrderLoadFreeProgram, ::testing::ValuesIn(seeds()), seed_name);
INSTANTIATE_TEST_SUITE_P(Seeds, InOrderMemoryProgram, ::testing::ValuesIn(seeds()), seed_name);

// On the out-of-order core, and the in-order core alongside for the count.
// Every program holds branches and jumps to their own next instruction.
class LoadFreeProgram : public ::testing::TestWithParam<unsigned> {};
class MemoryProgram : public ::testing::TestWithParam<unsigned> {};

TEST_P(LoadFreeProgram, MatchesReferenceOnBothCores) { expect_both_cores_match(GetParam(), false); }
TEST_P(MemoryProgram, MatchesReferenceOnBothCores) { expect_both_cores_match(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Seeds, LoadFreeProgram, ::testing::ValuesIn(seeds()), seed_name);
INSTANTIATE_TEST_SUITE_P(Seeds, MemoryProgram, ::testing::ValuesIn(seeds()), seed_name);

// The disassembled instruction words of `source` up to its data, by mnemonic
// as the cross disassembler names them.
std::vector<std::string> code_mnemonics(const tl::temp_dir& dir, const fs::path& source) {
  const fs::path object = dir / "p.o";
  const auto as = tl::run_command("alpha-linux-gnu-as -o " + tl::shell_quote(object.string()) + " " +
                                  tl::shell_quote(source.string()));
  EXPECT_EQ(as.exit_code, 0) << as.err;
  const auto dis = tl::run_command("alpha-linux-gnu-objdump -d -z " + tl::shell_quote(object.string()));
  const std::regex symbol(R"(^[0-9a-f]+ <([^>]+)>:)");
  const std::regex insn(R"(^\s*[0-9a-f]+:\s+(?:[0-9a-f]{2} ){4}\s*(\S+)\s*(\S*))");
  std::vector<std::string> mnemonics;
  std::istringstream in(dis.out);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, symbol)) {
      if (m[1].str() != "data") continue;
      // The zero word that aligns the data to 8 bytes is no instruction.
      if (!mnemonics.empty() && mnemonics.back() == "halt") mnemonics.pop_back();
      break;
    } else if (std::regex_search(text, m, insn)) {
      mnemonics.push_back(m[1].str() == "call_pal" ? "call_pal " + m[2].str() : m[1].str());
    }
  }
  return mnemonics;
}

TEST(RandomProgramGenerator, IsDeterministicAndWritesProgramsOfTheSubset) {
  // By the disassembler's names (BIS as "or", "mov", "clr" or "nop", BIC as
  // "andnot", ORNOT of r31 as "not", EQV as "xornot", SUBQ from r31 as "negq",
  // JSR_COROUTINE as "jcr").
  const std::set<std::string> allowed = {
      "lda",           "ldq",    "stq",    "addq", "subq", "negq", "cmpeq", "cmplt", "cmple", "cmpult",
      "cmpule",        "and",    "andnot", "or",   "mov",  "clr",  "nop",   "ornot", "not",   "xor",
      "eqv",           "xornot", "srl",    "sll",  "sra",  "mulq", "jmp",   "jsr",   "ret",   "br",
      "bsr",           "blbc",   "beq",    "blt",  "ble",  "blbs", "bne",   "bge",   "bgt",   "jcr",
      "call_pal 0x555"};
  // Every operate instruction in register form and in literal form.
  const std::regex form(R"(^\t(\w+)\t\$\d+, (\$?)\d+, \$\d+$)");
  const char* const operate[] = {"addq", "subq",  "cmpeq", "cmplt", "cmple", "cmpult", "cmpule", "and", "bic",
                                 "bis",  "ornot", "xor",   "eqv",   "srl",   "sll",    "sra",    "mulq"};
  tl::temp_dir dir("coresim-gen");
  std::set<std::string> programs;
  for (const bool memory : {false, true}) {
    for (const unsigned seed : {0u, 1u, 2u, 3u, 4u, 1000u, 4294967295u}) {
      SCOPED_TRACE(reproduce(seed, memory));
      ASSERT_EQ(generate(dir / "a.s", seed, memory).exit_code, 0);
      ASSERT_EQ(generate(dir / "b.s", seed, memory).exit_code, 0);
      const std::string text = tl::read_file(dir / "a.s");
      EXPECT_EQ(text, tl::read_file(dir / "b.s")) << "same seed, another program";
      programs.insert(text);
      const auto as = tl::assemble(tl::source_root(), dir / "a.s", dir / "a.mem");
      EXPECT_EQ(as.exit_code, 0) << as.err;

      std::map<std::string, unsigned> count;
      for (const std::string& m : code_mnemonics(dir, dir / "a.s")) {
        EXPECT_TRUE(allowed.count(m)) << m;
        ++count[m];
      }
      EXPECT_EQ(count["call_pal 0x555"], 1u);
      EXPECT_EQ(count["ldq"] > 0 && count["stq"] > 0, memory)
          << "loads " << count["ldq"] << ", stores " << count["stq"];
      if (!memory) {
        EXPECT_EQ(count["ldq"] + count["stq"], 0u);
      }

      std::set<std::string> forms;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, form))
          forms.insert(m[1].str() + (m[2].str().empty() ? " lit" : " reg"));
      }
      for (const char* name : operate) {
        EXPECT_TRUE(forms.count(std::string(name) + " reg")) << name;
        EXPECT_TRUE(forms.count(std::string(name) + " lit")) << name;
      }
    }
  }
  EXPECT_EQ(programs.size(), 14u) << "two seeds or modes gave the same program";

  // The size bounds the main program's steps.
  ASSERT_EQ(generate(dir / "small.s", 7, true, " --size 1").exit_code, 0);
  ASSERT_EQ(generate(dir / "large.s", 7, true, " --size 500").exit_code, 0);
  EXPECT_LT(tl::read_file(dir / "small.s").size() * 4, tl::read_file(dir / "large.s").size());
  EXPECT_EQ(tl::assemble(tl::source_root(), dir / "large.s", dir / "large.mem").exit_code, 0);
}

TEST(RandomProgramGenerator, RefusesBadArguments) {
  tl::temp_dir dir("coresim-gen");
  const std::string gen = tl::shell_quote((tl::source_root() / "tools" / "gen-program").string());
  const std::string out = tl::shell_quote((dir / "p.s").string());
  const struct {
    std::string args;
    const char* message;
  } cases[] = {
      {out, "--seed"},
      {"--seed 1", "OUT.s"},
      {"--seed -1 " + out, "--seed must be 0 or more"},
      {"--seed x " + out, "invalid int value"},
      {"--seed 1 --size 0 " + out, "--size must be from 1 to 500"},
      {"--seed 1 --size 501 " + out, "--size must be from 1 to 500"},
      {"--seed 1 --bogus " + out, "unrecognized arguments"},
      {"--seed 1 " + tl::shell_quote((dir / "no" / "such" / "p.s").string()), "cannot write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = tl::run_command(gen + " " + c.args);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("gen-program"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "p.s"));
  }
}

}  // namespace
