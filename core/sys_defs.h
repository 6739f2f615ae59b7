// Widths, encodings, shared packet types and the named configurations of the
// out-of-order core.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bus/memory_bus.h"
#include "isa/encodings.h"
#include "sim/bits.h"

namespace coresim::ooo {

// ---------------------------------------------------------------- encodings
// The instruction set's encodings are isa/encodings.h, the bus commands
// bus/memory_bus.h.

// rob_tag: 8 bits. NO_TAG = no producer in flight / operand present / idle.
// Otherwise bit 7 is 0, bits 5:0 the entry index and bit 6 `tag_ready`.
using rob_tag = uint8_t;
constexpr rob_tag NO_TAG = 0xFF;
constexpr rob_tag TAG_READY_BIT = 0x40;

// branch_result
constexpr uint8_t BR_NONE = 0;
constexpr uint8_t BR_TAKEN = 1;
constexpr uint8_t BR_NOT_TAKEN = 2;
constexpr uint8_t BR_HALT = 3;

// ------------------------------------------------------------ configurations
// Which form of the rename map's read ports a build carries.
enum class map_form : uint8_t { current, earlier_a, earlier_b };

// Sizes and revision differences of one build. Passed as a template
// parameter, so each configuration compiles to code with constant sizes.
struct core_config {
  unsigned rob_entries = 64;
  unsigned rs_entries = 16;
  unsigned lsq_entries = 32;
  unsigned btb_entries = 256;
  unsigned pht_entries = 256;   // pattern table; its index and the history are log2 of this
  unsigned pht_index_bits = 8;  // width of the pattern-table index carried with each instruction
  map_form map_table_form = map_form::current;
  // Width of the completion tags that the complete stage rebuilds and the
  // load/store queue stores and compares: 8 (the bus tag from index bits 5:0),
  // or 5 in the earlier revision (bits 4:0; NO_TAG of that width is 0x1F).
  unsigned completion_tag_bits = 8;

  constexpr unsigned rob_index_bits() const { return log2_exact(rob_entries); }
  constexpr unsigned btb_index_bits() const { return log2_exact(btb_entries); }
  constexpr unsigned pht_table_bits() const { return log2_exact(pht_entries); }
};

// The named configurations; the reference configuration is the default.
constexpr core_config reference_config{};
constexpr core_config rob32_config{.rob_entries = 32};
constexpr core_config rob16_config{.rob_entries = 16};
constexpr core_config rs4_config{.rs_entries = 4};
constexpr core_config pht32_config{.pht_entries = 32};
constexpr core_config small_tables_config{.btb_entries = 8, .pht_entries = 8, .pht_index_bits = 3};
constexpr core_config final_revision_config{.pht_entries = 8, .pht_index_bits = 3};
constexpr core_config earlier_a_config{
    .rob_entries = 32, .map_table_form = map_form::earlier_a, .completion_tag_bits = 5};
constexpr core_config earlier_b_config{
    .rob_entries = 32, .map_table_form = map_form::earlier_b, .completion_tag_bits = 5};

// Every named configuration under its name, for whatever runs each of them.
struct named_config {
  const char* name;
  core_config config;
};
inline constexpr named_config named_configs[] = {
    {"reference_config", reference_config},
    {"rob32_config", rob32_config},
    {"rob16_config", rob16_config},
    {"rs4_config", rs4_config},
    {"pht32_config", pht32_config},
    {"small_tables_config", small_tables_config},
    {"final_revision_config", final_revision_config},
    {"earlier_a_config", earlier_a_config},
    {"earlier_b_config", earlier_b_config},
};

// ------------------------------------------------------------ shared packets
// One slot of the fetch stage's output / of the fetch packet.
struct fetch_slot {
  uint64_t NPC = 0;
  uint32_t IR = NOP_WORD;
  bool fetch_valid = false;
  uint64_t PPC = 0;
  uint8_t pht_index = 0;
  // The slot's target-buffer entry names an address other than PPC (pattern
  // bit 0 and an entry that is not the next PC). An unconditional branch
  // always sends fetch on to its entry, so fetched this way it went
  // somewhere else than PPC says.
  bool btb_mismatch = false;
  bool operator==(const fetch_slot&) const = default;
};

// What travels with an instruction from decode to execute: the decoder's
// control fields and the values fetch gave it. Every packet and register set
// that carries an instruction holds one of these as its `inst` member.
struct instruction {
  uint8_t opa_select = 0;  // 2 bits
  uint8_t opb_select = 0;  // 2 bits
  uint8_t alu_func = 0;    // 5 bits
  bool rd_mem = false;
  bool wr_mem = false;
  bool cond_branch = false;
  bool uncond_branch = false;
  uint64_t NPC = 0;           // next PC
  uint32_t IR = 0;            // instruction word
  uint64_t PPC = 0;           // predicted PC
  uint8_t pht_index = 0;      // pattern-table index, C.pht_index_bits wide
  bool btb_mismatch = false;  // fetch_slot's: the target-buffer entry is not PPC
  bool operator==(const instruction&) const = default;
};

// One decoded slot: the instruction with the register indices of its word
// and the decoder's own flags.
struct decoded_inst {
  instruction inst{};
  uint8_t dest_reg_idx = 31;
  uint8_t rega_idx = 0;
  uint8_t regb_idx = 0;
  bool halt = false;
  bool illegal = false;
  bool valid_inst = false;
  bool operator==(const decoded_inst&) const = default;
};

// What a slot hands to reservation-station allocation.
struct dispatch_packet {
  instruction inst{};
  uint64_t rega_value = 0;
  uint64_t regb_value = 0;
  rob_tag taga = 0;
  rob_tag tagb = 0;
  uint8_t dest_reg = 0;
  rob_tag dest_tag = 0;
  bool valid = false;
  bool operator==(const dispatch_packet&) const = default;
};

// What a slot hands to the reorder buffer.
struct rob_dispatch_packet {
  bool valid = false;
  uint8_t dest_reg = 0;
  rob_tag taga = 0;
  rob_tag tagb = 0;
  bool operator==(const rob_dispatch_packet&) const = default;
};

// What a slot hands to the load/store queue.
struct lsq_dispatch_lane {
  rob_tag tag = 0;
  bool rd_mem = false;
  bool wr_mem = false;
  bool valid = false;
  bool operator==(const lsq_dispatch_lane&) const = default;
};

// Per retire slot, the tag handed to the load/store queue.
struct lsq_retire_lane {
  rob_tag tag = 0;
  bool operator==(const lsq_retire_lane&) const = default;
};

// Per execute lane, a memory instruction's tag, address and store data, and
// its next PC, which a returning load carries back to its writeback line.
// Its valid, tag and data stand as the valid, destination tag and operand A
// of an issue_port, at the same distances, so that a lane takes the tag and
// data in one block of the slot's bytes (ex_stage::mem_lane).
struct ex_mem_lane {
  bool valid = false;
  rob_tag tag = 0;
  uint64_t data = 0;
  uint64_t address = 0;
  uint64_t NPC = 0;

  bool operator==(const ex_mem_lane&) const = default;
};

// A load whose memory data returns this cycle, from the load/store queue to
// execute lane 2.
struct lsq_load_result {
  bool valid = false;
  rob_tag tag = 0;
  uint64_t value = 0;
  uint64_t NPC = 0;  // the load's own next PC
  bool operator==(const lsq_load_result&) const = default;
};

// One issue port: the fields that load the ex_ registers.
struct issue_port {
  instruction inst{};
  bool valid = false;
  rob_tag dest_reg = 0;  // the destination rob_tag
  uint64_t rega = 0;
  uint64_t regb = 0;

  bool operator==(const issue_port&) const = default;
};

// What travels back with an instruction from execute to retirement beside
// its result: set by the arbiter, held in the cm_ registers, carried on the
// completion bus, kept in the reorder-buffer entry and read at its retire
// slot. Every packet and register set of the result side holds one of these
// as its `payload` member.
struct completion_payload {
  uint64_t NPC = 0;                 // next PC: the writeback line, a branch's fall-through
  uint64_t CPC = 0;                 // computed PC: a taken branch's target
  uint8_t pht_index = 0;            // pattern-table index, C.pht_index_bits wide
  uint8_t branch_result = BR_NONE;  // 2 bits
  bool mispredict = false;

  bool operator==(const completion_payload&) const = default;
};

// Whether neither of two retiring payloads carries a branch outcome: result
// BR_NONE and mispredict bit 0 in both, so that they neither train, redirect,
// flush nor halt. BR_NONE is 0, so this is one test of the four fields ORed:
// each payload's pht_index, branch_result and mispredict lie in one word of
// four bytes (the fourth is padding), and the two words ORed are tested
// under a mask of the result's and the mispredict bit's bytes.
inline bool no_branch_outcome(const completion_payload& a, const completion_payload& b) {
  static_assert(BR_NONE == 0 && std::endian::native == std::endian::little);
  constexpr std::size_t at = offsetof(completion_payload, pht_index);
  static_assert(offsetof(completion_payload, branch_result) == at + 1 &&
                offsetof(completion_payload, mispredict) == at + 2 && sizeof(completion_payload) >= at + 4);
  constexpr uint32_t result_and_mispredict = 0x00FFFF00u;
  uint32_t word_a, word_b;
  std::memcpy(&word_a, reinterpret_cast<const char*>(&a) + at, sizeof word_a);
  std::memcpy(&word_b, reinterpret_cast<const char*>(&b) + at, sizeof word_b);
  return ((word_a | word_b) & result_and_mispredict) == 0;
}

// One execute lane's result (also the cm_ registers of one lane). The
// payload's pattern index, valid and tag stand as the pattern index, valid
// and destination tag of an issue_port, at the same distances, so that a
// lane's own instruction takes both in one block of the slot's bytes (the
// arbiter's drive_own_result).
struct result_lane {
  completion_payload payload{};
  bool valid = false;
  rob_tag tag = 0;
  uint64_t result = 0;
  bool operator==(const result_lane&) const = default;
};

// One completion bus.
struct cdb_packet {
  rob_tag tag = NO_TAG;
  uint64_t value = 0;
  completion_payload payload{};
  bool operator==(const cdb_packet&) const = default;
};

// What the reorder buffer retires in one slot.
struct rob_retire_slot {
  uint8_t retire_reg = 31;
  rob_tag retire_tag = NO_TAG;
  uint64_t retire_value = 0;
  completion_payload payload{};
  bool operator==(const rob_retire_slot&) const = default;
};

// One branch outcome input of the fetch unit.
struct branch_resolution {
  uint8_t branch_result = BR_NONE;
  uint64_t target = 0;
  uint64_t fall_through_pc = 0;
  uint16_t btb_index = 0;
  uint8_t pht_index = 0;
  bool redirect = false;
  bool operator==(const branch_resolution&) const = default;
};

}  // namespace coresim::ooo
