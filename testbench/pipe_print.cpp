#include "testbench/pipe_print.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "isa/encodings.h"
#include "testbench/ports.h"
#include "testbench/text_format.h"

namespace coresim {

// Not owned: it points at own_file below or at a file of the test bench, which must outlive its
// use here.
output_file* ppfile = nullptr;
int32_t cycle_count = 0;

namespace {

// ------------------------------------------------------------ mnemonic table

constexpr mnemonic make_mnemonic(const char* s) {
  mnemonic m{{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0, {':', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};
  for (unsigned k = 0; k < 8 && s[k] != '\0'; ++k) {
    m.padded[k] = s[k];
    m.column_end[k + 1] = s[k];
    m.packed = (m.packed << 8) | static_cast<uint8_t>(s[k]);
  }
  return m;
}

struct named_code {
  uint8_t code;
  const char* name;
};

constexpr named_code fixed_opcodes[] = {
    {0x08, "lda"},  {0x09, "ldah"}, {0x0a, "ldbu"}, {0x0b, "ldqu"}, {0x0c, "ldwu"}, {0x0d, "stw"},
    {0x0e, "stb"},  {0x0f, "stqu"}, {0x14, "itfp"}, {0x15, "fltv"}, {0x16, "flti"}, {0x17, "fltl"},
    {0x1a, "jsr"},  {0x1c, "ftpi"}, {0x20, "ldf"},  {0x21, "ldg"},  {0x22, "lds"},  {0x23, "ldt"},
    {0x24, "stf"},  {0x25, "stg"},  {0x26, "sts"},  {0x27, "stt"},  {0x28, "ldl"},  {0x29, "ldq"},
    {0x2a, "ldll"}, {0x2b, "ldql"}, {0x2c, "stl"},  {0x2d, "stq"},  {0x2e, "stlc"}, {0x2f, "stqc"},
    {0x30, "br"},   {0x31, "fbeq"}, {0x32, "fblt"}, {0x33, "fble"}, {0x34, "bsr"},  {0x35, "fbne"},
    {0x36, "fbge"}, {0x37, "fbgt"}, {0x38, "blbc"}, {0x39, "beq"},  {0x3a, "blt"},  {0x3b, "ble"},
    {0x3c, "blbs"}, {0x3d, "bne"},  {0x3e, "bge"},  {0x3f, "bgt"},
};

// Function codes of the operate opcodes 0x10 (integer arithmetic), 0x11
// (logical), 0x12 (shift and byte manipulation) and 0x13 (multiply).
constexpr named_code intarith_functions[] = {
    {0x00, "addl"},   {0x02, "s4addl"}, {0x09, "subl"},   {0x0b, "s4subl"}, {0x0f, "cmpbge"},
    {0x12, "s8addl"}, {0x1b, "s8subl"}, {0x1d, "cmpult"}, {0x20, "addq"},   {0x22, "s4addq"},
    {0x29, "subq"},   {0x2b, "s4subq"}, {0x2d, "cmpeq"},  {0x32, "s8addq"}, {0x3b, "s8subq"},
    {0x3d, "cmpule"}, {0x40, "addlv"},  {0x49, "sublv"},  {0x4d, "cmplt"},  {0x60, "addqv"},
    {0x69, "subqv"},  {0x6d, "cmple"},
};
constexpr named_code intlogic_functions[] = {
    {0x00, "and"},   {0x08, "bic"},    {0x14, "cmovlbs"}, {0x16, "cmovlbc"},
    {0x20, "bis"},   {0x24, "cmoveq"}, {0x26, "cmovne"},  {0x28, "ornot"},
    {0x40, "xor"},   {0x44, "cmovlt"}, {0x46, "cmovge"},  {0x48, "eqv"},
    {0x61, "amask"}, {0x64, "cmovle"}, {0x66, "cmovgt"},  {0x6c, "implver"},
};
constexpr named_code intshift_functions[] = {
    {0x02, "mskbl"}, {0x06, "extbl"}, {0x0b, "insbl"}, {0x12, "mskwl"}, {0x16, "extwl"},  {0x1b, "inswl"},
    {0x22, "mskll"}, {0x26, "extll"}, {0x2b, "insll"}, {0x30, "zap"},   {0x31, "zapnot"}, {0x32, "mskql"},
    {0x34, "srl"},   {0x36, "extql"}, {0x39, "sll"},   {0x3b, "insql"}, {0x3c, "sra"},    {0x52, "mskwh"},
    {0x57, "inswh"}, {0x5a, "extwh"}, {0x62, "msklh"}, {0x67, "inslh"}, {0x6a, "extlh"},  {0x72, "mskqh"},
    {0x77, "insqh"}, {0x7a, "extqh"},
};
constexpr named_code intmult_functions[] = {
    {0x00, "mull"}, {0x20, "mulq"}, {0x30, "umulh"}, {0x40, "mullv"}, {0x60, "mulqv"},
};

constexpr mnemonic not_valid = make_mnemonic("-");
constexpr mnemonic nop = make_mnemonic("nop");
constexpr mnemonic halt = make_mnemonic("halt");
// Exactly eight characters: it fills padded with no space and no terminator, so padded must be
// copied by size, never as a C string.
constexpr mnemonic call_pal = make_mnemonic("call_pal");
constexpr mnemonic invalid = make_mnemonic("invalid");

// Dense table indexed by a code; "invalid" wherever the list names nothing.
template <std::size_t N, std::size_t M>
constexpr std::array<mnemonic, N> dense_table(const named_code (&list)[M]) {
  // Every code in the list must be below N; a larger one stops the build, because the tables are
  // constant expressions. If a code were listed twice, the later name would win.
  std::array<mnemonic, N> table{};
  for (auto& m : table) m = invalid;
  for (const named_code& c : list) table[c.code] = make_mnemonic(c.name);
  return table;
}

// 64 entries cover every value of the six-bit opcode, so instr_mnemonic() needs no range check.
constexpr std::array<mnemonic, 64> opcode_table = dense_table<64>(fixed_opcodes);
// Indexed by opcode - 0x10, then by the 7-bit function code.
constexpr std::array<std::array<mnemonic, 128>, 4> function_tables = {
    dense_table<128>(intarith_functions),
    dense_table<128>(intlogic_functions),
    dense_table<128>(intshift_functions),
    dense_table<128>(intmult_functions),
};

// -------------------------------------------------------------- number forms

// A 64-bit value given as two words: decimal when it fits a signed 32-bit
// number, otherwise "0x" and the whole value in hexadecimal. That includes a
// zero high word with bit 31 of the low word set (2147483648..4294967295),
// which the decimal form would show as a negative number.
char* put_value(char* p, int32_t hi, int32_t lo) {
  const uint32_t high = static_cast<uint32_t>(hi);
  const uint32_t low = static_cast<uint32_t>(lo);
  const bool low_negative = (low & 0x80000000u) != 0;
  // The high word must be the sign extension of the low one. Words 0 and 5 give "5", and two words
  // of all ones give "-1", but 0 and 0x80000000 go on to the hexadecimal form.
  if ((high == 0 && !low_negative) || (high == 0xffffffffu && low_negative)) return text::put_sdec(p, lo);
  *p++ = '0';
  *p++ = 'x';
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return text::put_hex_trim(p, (uint64_t{high} << 32) | low);
}

// put_value of a whole 64-bit value. Most values are small; most of the
// others fit eight decimal digits, two four-digit table lookups.
inline char* put_value(char* p, uint64_t v) {
  if (v < 10000) [[likely]]
    return text::put_udec_below_10000(p, static_cast<uint32_t>(v));
  const auto low = static_cast<int32_t>(static_cast<uint32_t>(v));
  if (static_cast<int64_t>(v) == low) {
    const bool negative = low < 0;
    const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(low) : static_cast<uint32_t>(low);
    *p = '-';
    p += negative ? 1 : 0;
    if (magnitude < 100000000) [[likely]]
      return text::put_udec_below_100000000(p, magnitude);
    return text::put_udec(p, magnitude);
  }
  *p++ = '0';
  *p++ = 'x';
  return text::put_hex_trim(p, v);
}

// A text of at most seven characters and its length, copied as one piece
// of eight bytes (the length goes past the text, as scratch).
struct short_text {
  char text[7];
  uint8_t size;
};

inline char* put_short_text(char* p, const short_text& s) {
  std::memcpy(p, &s, sizeof s);
  return p + s.size;
}

// "r<index>=" of the register write, for every register index.
constexpr auto register_names = [] {
  std::array<short_text, 32> t{};
  for (unsigned idx = 0; idx < t.size(); ++idx) {
    char* p = t[idx].text;
    *p++ = 'r';
    if (idx >= 10) *p++ = static_cast<char>('0' + idx / 10);
    *p++ = static_cast<char>('0' + idx % 10);
    *p++ = '=';
    t[idx].size = static_cast<uint8_t>(p - t[idx].text);
  }
  return t;
}();

// put_value of every value below 10000 and the two spaces after it.
constexpr auto small_values = [] {
  std::array<short_text, 10000> t{};
  for (unsigned v = 0; v < t.size(); ++v) {
    const unsigned n = v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
    unsigned rest = v;
    for (unsigned k = n; k-- > 0; rest /= 10) t[v].text[k] = static_cast<char>('0' + rest % 10);
    t[v].text[n] = ' ';
    t[v].text[n + 1] = ' ';
    t[v].size = static_cast<uint8_t>(n + 2);
  }
  return t;
}();

// The register write's value and the two spaces after it. A value below
// 100000000 is the text of its digits above the last four, from the table
// of small values, and the last four from the four-character table with its
// leading spaces made zeros (' ' | 0x10 is '0'; the digits have that bit
// already). Writes up to six characters past the end as scratch.
inline char* put_register_value(char* p, uint64_t v) {
  if (v < small_values.size()) [[likely]]
    return put_short_text(p, small_values[v]);
  if (v < 100000000) {
    // In 64 bits, so that the remainder indexes the table as it is.
    const uint64_t high = v / 10000;
    p = put_short_text(p, small_values[high]) - 2;
    uint32_t digits;
    std::memcpy(&digits, text::four_character_decimals[v - high * 10000].data(), 4);
    digits |= 0x10101010u;
    std::memcpy(p, &digits, 4);
    p[4] = ' ';
    p[5] = ' ';
    return p + 6;
  }
  p = put_value(p, v);
  *p++ = ' ';
  *p++ = ' ';
  return p;
}

// The NOP word is one of the logical operations (bis r31, r31, r31): it is
// looked for among the operate opcodes only.
static_assert((NOP_WORD >> 26) >= 0x10 && (NOP_WORD >> 26) <= 0x13);

inline const mnemonic& lookup_mnemonic(uint32_t word, bool valid) {
  if (!valid) return not_valid;
  const uint32_t opcode = word >> 26;
  if (opcode == 0) return word == HALT_WORD ? halt : call_pal;
  if (opcode >= 0x10 && opcode <= 0x13) {
    if (word == NOP_WORD) return nop;
    return function_tables[opcode - 0x10][(word >> 5) & 0x7f];
  }
  return opcode_table[opcode];
}

// The file print_header creates when none is open.
output_file own_file;

// ------------------------------------------------------- the one-pass line

// Room for the longest line: the cycle number (13 characters with its
// newline and colon, 16 copied), six columns of at most 21 characters, the
// register write (24) and the bus (66, 80 copied).
constexpr std::size_t line_room = 256;

// "\n%5d:" of the cycle numbers of one hundred, kept from line to line:
// the text of the lowest number, `hundred`, whose last two digits each line
// writes over with its own. The numbers from 100 on of one hundred differ
// in those two digits alone. The text is formatted anew for a number
// outside the hundred (the next hundred, or cycle_count set from outside);
// a number below 100 or negative is formatted whole every line, `hundred`
// then being out of reach of every 32-bit number.
struct cycle_number_text {
  static constexpr int64_t none = int64_t{1} << 40;
  int64_t hundred = none;  // the lowest number the text serves
  uint8_t size = 0;        // characters of `text` in use
  char text[16]{};

  void format(int32_t n) {
    text[0] = '\n';
    char* end = text::put_sdec(text + 1, n, 5);
    *end++ = ':';
    size = static_cast<uint8_t>(end - text);
    hundred = n >= 100 ? n - n % 100 : none;
  }
};
cycle_number_text next_cycle;

// put_cycle_number of a number outside the kept hundred.
[[gnu::noinline]] char* put_new_cycle_number(char* p, cycle_number_text& c, int32_t n) {
  c.format(n);
  std::memcpy(p, c.text, sizeof c.text);
  return p + c.size;
}

// print_cycles, from the kept text.
inline char* put_cycle_number(char* p) {
  cycle_number_text& c = next_cycle;
  const int32_t n = cycle_count;
  cycle_count = static_cast<int32_t>(static_cast<uint32_t>(n) + 1u);
  const auto last_two = static_cast<uint64_t>(int64_t{n} - c.hundred);
  if (last_two >= 100) [[unlikely]]
    return put_new_cycle_number(p, c, n);
  text::copy16(p, c.text);
  p += c.size;
  std::memcpy(p - 3, text::decimal_pairs + 2 * last_two, 2);
  return p;
}

// The memory bus text of the last line that had one, with what it shows: a
// request usually waits on the bus for several cycles, the same text each
// line. Command 0 (idle) never matches, so the first request is formatted.
struct bus_text {
  uint32_t shows = 0;  // bus_shows() of the command and response
  uint8_t size = 0;
  uint64_t addr = 0;
  uint64_t data = 0;  // stores only
  // The longest text is 66 characters: a store of two 16-digit hexadecimal
  // values, accepted with a two-digit tag.
  alignas(16) char text[80]{};
};
bus_text last_bus;

// The command (bits 1:0) and the response (bits 3:0) of a bus text as one
// value, compared at once.
inline uint32_t bus_shows(unsigned command, unsigned response) { return command | response << 8; }

// "BUS_LOAD  MEM[a] ..." / "BUS_STORE MEM[a] = d ..." into the kept text.
[[gnu::noinline]] void format_bus(bus_text& b, unsigned command, unsigned response,
                                  const mem_request& request) {
  char* p = b.text;
  if (command == BUS_LOAD) {
    p = text::put_text(p, "BUS_LOAD  MEM[");
    p = put_value(p, request.mem_addr);
    *p++ = ']';
  } else {
    p = text::put_text(p, "BUS_STORE MEM[");
    p = put_value(p, request.mem_addr);
    p = text::put_text(p, "] = ");
    p = put_value(p, request.mem_store_data);
  }
  if (response != 0) {
    p = text::put_text(p, " accepted ");
    if (response < 10) {
      *p++ = static_cast<char>('0' + response);
    } else {
      std::memcpy(p, text::decimal_pairs + 2 * response, 2);
      p += 2;
    }
  } else {
    p = text::put_text(p, " rejected");
  }
  b.shows = bus_shows(command, response);
  b.size = static_cast<uint8_t>(p - b.text);
  b.addr = request.mem_addr;
  b.data = command == BUS_STORE ? request.mem_store_data : 0;
}

// The bus text of a load or store, from the kept text where it shows the same.
inline char* put_bus(char* p, unsigned command, unsigned response, const mem_request& request) {
  bus_text& b = last_bus;
  if (bus_shows(command, response) != b.shows || request.mem_addr != b.addr ||
      (command == BUS_STORE && request.mem_store_data != b.data))
    format_bus(b, command, response, request);
  text::copy16(p, b.text);
  text::copy16(p + 16, b.text + 16);
  text::copy16(p + 32, b.text + 32);
  if (b.size > 48) [[unlikely]] {
    text::copy16(p + 48, b.text + 48);
    text::copy16(p + 64, b.text + 64);
  }
  return p + b.size;
}

// print_stage with a one-character divider. Writes up to seven characters
// past the column's end as scratch.
inline char* put_column(char* p, char divider, uint32_t word, uint64_t npc, bool valid) {
  *p++ = divider;
  const auto npc_word = static_cast<uint32_t>(npc);
  if (npc_word < 10000) [[likely]]
    p = text::put_udec4(p, npc_word);
  else
    p = text::put_sdec(p, static_cast<int32_t>(npc_word), 4);
  text::copy16(p, lookup_mnemonic(word, valid).column_end);
  return p + 9;
}

// The column texts of valid instructions kept by next PC, for the next PCs
// that are multiples of four below 8192 (index: the next PC over four):
// the divider, "%4d" of the next PC, ':' and the padded mnemonic of the word
// that column last showed there, 14 characters and two of scratch. A next
// PC mostly holds the same word from cycle to cycle, so a column is one
// copy. The in-order core's fetch column keeps a table of its own, the
// out-of-order core's two fetch columns one of pairs (kept_fetch_pairs,
// below), the stage columns one between them (an instruction keeps its next
// PC as it moves from stage to stage).
struct kept_column {
  alignas(16) char text[16];
  uint32_t word;  // the word the text names
};

// Makes the entry at `index` show `word` (below).
void keep_column(struct kept_columns& kept, uint32_t index, uint32_t word);

struct kept_columns {
  // A power of two: the indices of a line's next PCs are all below it when
  // the bitwise OR of the indices is.
  static constexpr uint32_t size = 2048;
  char divider;
  std::array<kept_column, size> at;

  // Each entry starts out made for word 0, so that every word names the
  // text it finds.
  explicit kept_columns(char d) : divider(d) {
    for (uint32_t index = 0; index < size; ++index) keep_column(*this, index, 0);
  }
};

kept_columns kept_fetch_1{' '};  // the one fetch column of the in-order core
kept_columns kept_stages{'|'};

// Whether the kept tables take a next PC: the next PC over four, with either
// of the two low bits moved above it, is in range. Where they take it, its
// index is the next PC over four. All 64 bits are tested, though a column
// shows the low word alone: a next PC the tables take then indexes them as
// it is, where one tested by its low word would have the high word cleared
// first. A next PC above the low word is rare and takes the plain column.
inline bool has_kept_texts(uint64_t npc) { return std::rotr(npc, 2) < kept_columns::size; }

// The entry at the index of a next PC that the kept tables take, found by
// its byte offset: the next PC times a quarter of the entry's size, which
// the address arithmetic scales in one step (the index itself would be
// shifted down and then up again).
template <class Entry, std::size_t N>
inline Entry& kept_entry(std::array<Entry, N>& table, uint64_t npc) {
  static_assert(sizeof(Entry) % 4 == 0);
  return *reinterpret_cast<Entry*>(reinterpret_cast<char*>(table.data()) +
                                   static_cast<std::size_t>(npc) * (sizeof(Entry) / 4));
}

template <class Entry, std::size_t N>
inline const Entry& kept_entry(const std::array<Entry, N>& table, uint64_t npc) {
  static_assert(sizeof(Entry) % 4 == 0);
  return *reinterpret_cast<const Entry*>(reinterpret_cast<const char*>(table.data()) +
                                         static_cast<std::size_t>(npc) * (sizeof(Entry) / 4));
}

[[gnu::noinline]] void keep_column(kept_columns& kept, uint32_t index, uint32_t word) {
  kept_column& k = kept.at[index];
  k.text[0] = kept.divider;
  text::put_udec4(k.text + 1, index * 4);
  std::memcpy(k.text + 5, lookup_mnemonic(word, true).column_end, 11);
  k.word = word;
}

// "|%4d:-       " of an invalid stage column, for every next PC that the
// kept tables take (index: the next PC over four), with two characters of
// scratch: one copy, where the fixed text and the next PC's digits would
// be two. An invalid fetch column is the same text with its own divider
// written over the first.
struct invalid_column_text {
  alignas(16) char text[16];
};

struct invalid_column_texts {
  std::array<invalid_column_text, kept_columns::size> at;

  explicit invalid_column_texts(char divider) {
    for (uint32_t index = 0; index < at.size(); ++index) {
      char* p = at[index].text;
      std::memset(p, ' ', sizeof at[index].text);
      p[0] = divider;
      text::put_udec4(p + 1, index * 4);
      p[5] = ':';
      p[6] = '-';
    }
  }
};

const invalid_column_texts invalid_stage_columns{'|'};

// put_column of a next PC that the kept tables take: a valid word's
// text from the kept table (made anew when the table kept another word
// there), an invalid column from the table of invalid texts with the
// column's divider (the word, given by reference, is then not read at
// all). Writes two characters past the column's end as scratch.
inline void put_kept_column(char* __restrict p, kept_columns& kept, char divider, const uint32_t& word,
                            uint64_t npc, bool valid) {
  if (valid) {
    const kept_column& k = kept_entry(kept.at, npc);
    if (k.word != word) [[unlikely]]
      keep_column(kept, static_cast<uint32_t>(npc / 4), word);
    text::copy16(p, k.text);
  } else {
    text::copy16(p, kept_entry(invalid_stage_columns.at, npc).text);
    if (divider != '|') p[0] = divider;
  }
}

// The two fetch columns of the out-of-order core kept together by their
// shared next PC (as kept_columns): both texts, for the pair of words they
// last showed there. Each entry starts out made for the pair of words that
// are all ones, so that every pair of words names the texts it finds.
// 64 bytes, so that an entry's byte offset, the next PC times 16, is one
// shift (48 would take two scaled adds).
struct alignas(64) kept_fetch_pair {
  char text[32];   // 28 characters and four of scratch
  uint64_t words;  // trace_fetch_IR_1 in 31:0, trace_fetch_IR_2 in 63:32
};

void keep_fetch_pair(kept_fetch_pair& k, uint32_t npc, uint64_t words) {
  for (unsigned slot = 0; slot < 2; ++slot) {
    char* p = k.text + 14 * slot;
    p[0] = ' ';
    text::put_udec4(p + 1, npc);
    std::memcpy(p + 5, lookup_mnemonic(static_cast<uint32_t>(words >> (32 * slot)), true).column_end, 11);
  }
  k.words = words;
}

struct kept_fetch_pairs {
  std::array<kept_fetch_pair, kept_columns::size> at;

  kept_fetch_pairs() {
    for (uint32_t index = 0; index < at.size(); ++index) keep_fetch_pair(at[index], index * 4, UINT64_MAX);
  }
};

kept_fetch_pairs kept_fetch;

[[gnu::noinline]] void keep_fetch_pair_at(uint32_t npc, uint64_t words) {
  keep_fetch_pair(kept_fetch.at[npc / 4], npc, words);
}

// trace_fetch_IR_1 in 31:0 and trace_fetch_IR_2 in 63:32: the two words
// lie side by side in the ports, read as one.
inline uint64_t fetch_words(const pipeline_trace_ports& t) {
  using ports = pipeline_trace_ports;
  static_assert(offsetof(ports, trace_fetch_IR_2) == offsetof(ports, trace_fetch_IR_1) + 4);
  if constexpr (std::endian::native != std::endian::little)
    return uint64_t{t.trace_fetch_IR_1} | uint64_t{t.trace_fetch_IR_2} << 32;
  uint64_t words;
  std::memcpy(&words, &t.trace_fetch_IR_1, sizeof words);
  return words;
}

// Every column of a line whose next PCs all have kept texts: 14 characters
// each. The stage columns' next PCs are given as read for the range check;
// the text written does not alias the ports.
inline char* put_kept_columns(char* __restrict p, const pipeline_trace_ports& t, uint64_t fetch_npc,
                              const uint64_t (&stage_npcs)[4], unsigned fetch_columns) {
  const bool fetch_valid = t.trace_fetch_valid;
  if (fetch_columns == 1) {
    put_kept_column(p, kept_fetch_1, ' ', t.trace_fetch_IR_1, fetch_npc, fetch_valid);
    p += 14;
  } else {
    const uint64_t words = fetch_words(t);
    if (fetch_valid) {
      const kept_fetch_pair& k = kept_entry(kept_fetch.at, fetch_npc);
      if (k.words != words) [[unlikely]]
        keep_fetch_pair_at(static_cast<uint32_t>(fetch_npc), words);
      text::copy16(p, k.text);
      text::copy16(p + 16, k.text + 16);
    } else {
      const char* no_fetch = kept_entry(invalid_stage_columns.at, fetch_npc).text;
      text::copy16(p, no_fetch);
      text::copy16(p + 14, no_fetch);
      p[0] = ' ';
      p[14] = ' ';
    }
    p += 28;
  }
#pragma GCC unroll 4
  for (std::size_t k = 0; k < t.trace_columns.size(); ++k) {
    const trace_column& c = t.trace_columns[k];
    put_kept_column(p, kept_stages, '|', c.IR, stage_npcs[k], c.valid);
    p += 14;
  }
  return p;
}

char* format_writeback_pc(char* p, uint64_t pc) {
  p = text::put_text(p, "PC=");
  p = text::put_hex(p, pc, 16);
  return text::put_text(p, ", ");
}

// "PC=%016x, " of the writeback lines kept by PC: a program retires the
// same few PCs again and again. The entry of a PC is found by bits 12:2 of
// the PC (index: those bits over four) and holds the text of the last PC
// that found it there, with that PC; each entry starts out made for the PC
// of its index, so that every PC names the text it finds.
// 32 bytes, so that an entry's byte offset, the PC's bits times 8, is one
// scaled address. The line takes the entry's 32 bytes, the PC's as scratch.
struct alignas(32) kept_writeback_pc {
  char text[24];  // 21 characters and three of scratch
  uint64_t pc;    // the PC the text shows
};
static_assert(sizeof(kept_writeback_pc) == 32);

struct kept_writeback_pcs {
  // The bits of a PC that choose its entry: its byte offset is these bits
  // of the PC times a quarter of the entry's size (kept_entry).
  static constexpr uint32_t index_bits = (kept_columns::size - 1) << 2;
  std::array<kept_writeback_pc, kept_columns::size> at;

  kept_writeback_pcs() {
    for (uint32_t index = 0; index < at.size(); ++index) {
      format_writeback_pc(at[index].text, index * 4);
      at[index].pc = index * 4;
    }
  }
};

kept_writeback_pcs kept_pcs;

[[gnu::noinline]] void keep_writeback_pc(kept_writeback_pc& k, uint64_t pc) {
  format_writeback_pc(k.text, pc);
  k.pc = pc;
}

// "REG[%2d]=" of every register index.
constexpr auto writeback_registers = [] {
  std::array<std::array<char, 8>, 32> t{};
  for (unsigned idx = 0; idx < t.size(); ++idx)
    t[idx] = {'R',
              'E',
              'G',
              '[',
              idx < 10 ? ' ' : static_cast<char>('0' + idx / 10),
              static_cast<char>('0' + idx % 10),
              ']',
              '='};
  return t;
}();

}  // namespace

const mnemonic& instr_mnemonic(uint32_t word, bool valid) { return lookup_mnemonic(word, valid); }

char* put_writeback_pc(char* p, uint64_t pc) {
  kept_writeback_pc& k = kept_entry(kept_pcs.at, static_cast<uint32_t>(pc) & kept_writeback_pcs::index_bits);
  if (k.pc != pc) [[unlikely]]
    keep_writeback_pc(k, pc);
  const char* entry = reinterpret_cast<const char*>(&k);
  text::copy16(p, entry);
  text::copy16(p + 16, entry + 16);
  return p + 21;
}

char* put_writeback_register(char* p, unsigned idx) {
  std::memcpy(p, writeback_registers[idx].data(), 8);
  return p + 8;
}

void print_header(const char* str) {
  if (ppfile == nullptr) {
    // On failure ppfile stays null: the header is dropped, the other printers stay silent, and the
    // next print_header() tries again.
    if (own_file.create("pipeline.out") != 0) return;
    ppfile = &own_file;
  }
  ppfile->write(str);
}

void print_cycles() {
  if (ppfile == nullptr) return;
  // Enough for the longest case: newline, eleven characters of a negative 32-bit number, and
  // colon.
  char* p = ppfile->reserve(16);
  *p++ = '\n';
  p = text::put_sdec(p, cycle_count, 5);
  *p++ = ':';
  ppfile->commit(p);
  // Added as unsigned, because signed overflow is undefined; after 2147483647 the count goes on at
  // -2147483648.
  cycle_count = static_cast<int32_t>(static_cast<uint32_t>(cycle_count) + 1u);
}

void print_stage(const char* div, int32_t inst, int32_t npc, int32_t valid_inst) {
  if (ppfile == nullptr) return;
  // The divider is one character in every trace line; another is written on its own.
  if (div[0] == '\0' || div[1] != '\0') ppfile->write(div);
  // Reserved only after write(), which moves the end of the buffer and may flush it, so an earlier
  // pointer would be stale. At most 21 characters follow: divider, eleven for the number, colon
  // and eight for the mnemonic.
  char* p = ppfile->reserve(24);
  if (div[0] != '\0' && div[1] == '\0') *p++ = div[0];
  // Next PCs are small: most take the four-character field whole.
  if (static_cast<uint32_t>(npc) < 10000)
    p = text::put_udec4(p, static_cast<uint32_t>(npc));
  else
    p = text::put_sdec(p, npc, 4);
  *p++ = ':';
  const mnemonic& m = instr_mnemonic(static_cast<uint32_t>(inst), valid_inst != 0);
  std::memcpy(p, m.padded, sizeof m.padded);
  p += sizeof m.padded;
  ppfile->commit(p);
}

void print_reg(int32_t wr_data_hi, int32_t wr_data_lo, int32_t wr_idx, int32_t wr_en) {
  if (ppfile == nullptr || wr_en == 0) return;
  // At most 33 characters are used, the value taking up to 18 as "0x" and sixteen digits.
  char* p = ppfile->reserve(64);
  *p++ = 'r';
  p = text::put_sdec(p, wr_idx);
  *p++ = '=';
  p = put_value(p, wr_data_hi, wr_data_lo);
  *p++ = ' ';
  *p++ = ' ';
  ppfile->commit(p);
}

void print_membus(int32_t command, int32_t response, int32_t addr_hi, int32_t addr_lo, int32_t data_hi,
                  int32_t data_lo) {
  // An idle bus, or any other command value, leaves the trace line without a bus entry.
  if (ppfile == nullptr || (command != BUS_LOAD && command != BUS_STORE)) return;
  // Both openings are 14 characters long, so addresses line up. The longest entry, an accepted
  // store with two hexadecimal values, stays below the 96 reserved.
  char* p = text::put_text(ppfile->reserve(96), command == BUS_LOAD ? "BUS_LOAD  MEM[" : "BUS_STORE MEM[");
  p = put_value(p, addr_hi, addr_lo);
  if (command == BUS_LOAD) {
    *p++ = ']';
  } else {
    p = text::put_text(p, "] = ");
    p = put_value(p, data_hi, data_lo);
  }
  // Zero means the memory took no request; any other response is the tag it assigned, so a tag of
  // 3 prints " accepted 3".
  if (response != 0) {
    p = text::put_text(p, " accepted ");
    p = text::put_sdec(p, response);
  } else {
    p = text::put_text(p, " rejected");
  }
  ppfile->commit(p);
}

void print_line(const pipeline_trace_ports& t, const mem_request& request, const mem_reply& reply,
                unsigned fetch_columns) {
  auto word = [](uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
  auto high = [](uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v >> 32)); };
  print_cycles();
  const int32_t fetch_npc = word(t.trace_fetch_NPC);
  const int32_t fetch_valid = t.trace_fetch_valid ? 1 : 0;
  print_stage(" ", word(t.trace_fetch_IR_1), fetch_npc, fetch_valid);
  if (fetch_columns == 2) print_stage(" ", word(t.trace_fetch_IR_2), fetch_npc, fetch_valid);
  for (const trace_column& c : t.trace_columns) print_stage("|", word(c.IR), word(c.NPC), c.valid ? 1 : 0);
  print_reg(high(t.pipeline_commit_wr_data), word(t.pipeline_commit_wr_data), t.pipeline_commit_wr_idx & 0x1f,
            t.pipeline_commit_wr_valid ? 1 : 0);
  print_membus(request.mem_command & 3, reply.mem_response & 0xf, high(request.mem_addr),
               word(request.mem_addr), high(request.mem_store_data), word(request.mem_store_data));
}

void print_line_one_pass(const pipeline_trace_ports& t, const mem_request& request, const mem_reply& reply,
                         unsigned fetch_columns) {
  if (ppfile != nullptr) print_line_one_pass(*ppfile, t, request, reply, fetch_columns);
}

void print_line_one_pass(output_file& file, const pipeline_trace_ports& t, const mem_request& request,
                         const mem_reply& reply, unsigned fetch_columns) {
  // Read before any text is written, which may alias the ports.
  const uint64_t fetch_npc = t.trace_fetch_NPC;
  uint64_t stage_npcs[4];
  static_assert(std::size(stage_npcs) == std::tuple_size_v<decltype(t.trace_columns)>);
  uint64_t npcs = fetch_npc;
  for (std::size_t k = 0; k < std::size(stage_npcs); ++k) {
    stage_npcs[k] = t.trace_columns[k].NPC;
    npcs |= stage_npcs[k];
  }

  char* p = put_cycle_number(file.reserve(line_room));
  if (has_kept_texts(npcs)) [[likely]] {
    p = put_kept_columns(p, t, fetch_npc, stage_npcs, fetch_columns);
  } else {
    const bool fetch_valid = t.trace_fetch_valid;
    const uint32_t fetch_IR_2 = t.trace_fetch_IR_2;
    p = put_column(p, ' ', t.trace_fetch_IR_1, fetch_npc, fetch_valid);
    if (fetch_columns == 2) p = put_column(p, ' ', fetch_IR_2, fetch_npc, fetch_valid);
    for (const trace_column& c : t.trace_columns) p = put_column(p, '|', c.IR, c.NPC, c.valid);
  }

  if (t.pipeline_commit_wr_valid) {
    const uint64_t data = t.pipeline_commit_wr_data;
    p = put_short_text(p, register_names[t.pipeline_commit_wr_idx & 0x1fu]);
    p = put_register_value(p, data);
  }

  const unsigned command = request.mem_command & 3u;
  if (command == BUS_LOAD || command == BUS_STORE)
    p = put_bus(p, command, reply.mem_response & 0xfu, request);
  file.commit(p);
}

void print_close() {
  if (ppfile == nullptr) return;
  ppfile->write("\n", 1);
  ppfile->close();
  // Cleared so that later print calls, a second print_close() included, do nothing instead of
  // writing to a closed file.
  ppfile = nullptr;
}

}  // namespace coresim
