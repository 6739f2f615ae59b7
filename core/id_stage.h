// Decode stage of the out-of-order core: two instruction decoders
// (`decoder_1` for the older slot, `decoder_2` for the younger), each adding
// the three register indices of its word. Combinational only: no clock, no
// reset, no registers, and no path between the two slots. The same in every
// configuration, so a plain class.
//
// What a decoder makes of a word depends on the word alone, and a program
// runs the same few words over and over: decoded_by_word() remembers the
// decode of the words it has seen (a table of words, not hardware; it
// changes no output) and decodes only a word it has not.
#pragma once
#include <array>
#include <cstdint>

#include "core/sys_defs.h"
#include "isa/decoder.h"
#include "isa/fields.h"

namespace coresim::ooo {

class id_stage {
 public:
  // The out-of-order core's HALT selects the branch operands.
  using decoder = coresim::decoder<halt_row::branch_operands>;

  // One slot of the fetch packet decoded: the decoder's fields, the register
  // indices of the word, and the fetch values carried on with the
  // instruction. The top level decodes slot 1 before it forms slot 2, whose
  // valid bit depends on decoder_1's branch kind.
  static constexpr decoded_inst decoded(const fetch_slot& packet) {
    const uint32_t IR = packet.IR;
    return slot(packet, decoder::decoded({.IR = IR, .valid_inst_in = packet.fetch_valid}), rega_idx(IR),
                regb_idx(IR));
  }

  // The same as decoded(), a valid slot taken from the table of words when
  // the word is there. The table holds the slot as the word alone decodes
  // it; the fetch values carried on with the instruction are set over it.
  decoded_inst decoded_by_word(const fetch_slot& packet) {
    decoded_inst d;
    decode_by_word(packet, d);
    return d;
  }

  // The same, into `d` in place (the top level's net).
  void decode_by_word(const fetch_slot& packet, decoded_inst& d) {
    const uint32_t IR = packet.IR;
    if (!packet.fetch_valid) {
      // An empty slot decodes to the defaults whatever its word: the empty
      // decode with the word's fields and the fetch values set over it.
      d = empty_slot;
      d.inst.NPC = packet.NPC;
      d.inst.IR = IR;
      d.inst.PPC = packet.PPC;
      d.inst.pht_index = packet.pht_index;
      d.inst.btb_mismatch = packet.btb_mismatch;
      d.rega_idx = rega_idx(IR);
      d.regb_idx = regb_idx(IR);
      return;
    }
    decoded_inst& w = words_[word_index(packet.NPC)];
    if (w.inst.IR != IR) w = decoded({.IR = IR, .fetch_valid = true});
    d = w;
    d.inst.NPC = packet.NPC;
    d.inst.PPC = packet.PPC;
    d.inst.pht_index = packet.pht_index;
    d.inst.btb_mismatch = packet.btb_mismatch;
  }

 private:
  static constexpr decoded_inst slot(const fetch_slot& packet, const decoder_outputs& d, uint8_t rega,
                                     uint8_t regb) {
    const uint32_t IR = packet.IR;
    return {.inst = {.opa_select = d.opa_select,
                     .opb_select = d.opb_select,
                     .alu_func = d.alu_func,
                     .rd_mem = d.rd_mem,
                     .wr_mem = d.wr_mem,
                     .cond_branch = d.cond_branch,
                     .uncond_branch = d.uncond_branch,
                     .NPC = packet.NPC,
                     .IR = IR,
                     .PPC = packet.PPC,
                     .pht_index = packet.pht_index,
                     .btb_mismatch = packet.btb_mismatch},
            .dest_reg_idx = dest_reg_idx(IR, d.dest_select),
            .rega_idx = rega,
            .regb_idx = regb,
            .halt = d.halt,
            .illegal = d.illegal,
            .valid_inst = d.valid_inst};
  }

  // An empty slot's decode but for the word's fields and the fetch values.
  static const decoded_inst empty_slot;

  // The table of words: direct-mapped on the word's address (its next PC's
  // word index), so that the words of a loop of up to 256 instructions never
  // share an entry. An entry holds the slot of a word fetched with NPC, PPC
  // and the rest 0; each starts as word 0's, so that an entry is looked up by
  // its word alone, with no bit for an empty one.
  static constexpr unsigned word_index_bits = 8;
  static constexpr unsigned word_index(uint64_t NPC) {
    return static_cast<unsigned>(NPC >> 2) & ((1u << word_index_bits) - 1);
  }
  static constexpr std::array<decoded_inst, 1u << word_index_bits> initial_words() {
    std::array<decoded_inst, 1u << word_index_bits> words{};
    words.fill(decoded({.IR = 0, .fetch_valid = true}));
    return words;
  }
  std::array<decoded_inst, 1u << word_index_bits> words_ = initial_words();
};

inline constexpr decoded_inst id_stage::empty_slot = id_stage::decoded({.fetch_valid = false});

}  // namespace coresim::ooo
