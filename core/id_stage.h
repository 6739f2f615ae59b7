// Decode stage of the out-of-order core: two instruction decoders
// (`decoder_1` for the older slot, `decoder_2` for the younger), each adding
// the three register indices of its word. Combinational only: no clock, no
// reset, no registers, and no path between the two slots. The same in every
// configuration, so a plain class.
//
// What a decoder makes of a word depends on the word alone, and a program
// runs the same few words over and over: decode_word() remembers the
// decode of the words it has seen (a table of words, not hardware; it
// changes no output) and decodes only a word it has not. The top level reads
// a slot's decode in place from there and sets the fetch values over it
// (carry()) where it loads the slot into the ff_ registers.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    return decoded_of(decode_word(1, packet), packet);
  }

  // Decoder `slot` (1 or 2) on the packet's word: the decoded slot but for
  // the fetch values carried on with the instruction (NPC, PPC, pht_index,
  // btb_mismatch), which carry() sets over it. A valid slot's word is looked
  // up in the table of words and decoded only when it is not there; an empty
  // slot decodes to the defaults whatever its word, with the word's fields,
  // in an entry of its decoder's own. The decode stands there until this
  // decoder's next decode.
  const decoded_inst& decode_word(unsigned slot, const fetch_slot& packet) {
    const uint32_t IR = packet.IR;
    if (!packet.fetch_valid) {
      decoded_inst& d = words_[empty_entry(slot)];
      d.inst.IR = IR;
      d.rega_idx = rega_idx(IR);
      d.regb_idx = regb_idx(IR);
      return d;
    }
    decoded_inst& w = words_[word_index(packet.NPC)];
    if (w.inst.IR != IR) w = decoded({.IR = IR, .fetch_valid = true});
    return w;
  }
  // Decoder `slot`'s decode of an empty slot with the reset packet's word,
  // as it stands before any decode.
  const decoded_inst& empty_word(unsigned slot) const { return words_[empty_entry(slot)]; }

  // The fetch values carried on with the instruction, set over its word's
  // decode.
  static void carry(decoded_inst& d, const fetch_slot& packet) {
    // The slot's fields from NPC to btb_mismatch lie as the instruction's
    // do, so they go over as one run of bytes: IR with them (the word's
    // decode holds the same word) and fetch_valid into the padding after IR.
    static_assert(offsetof(fetch_slot, IR) - offsetof(fetch_slot, NPC) ==
                      offsetof(instruction, IR) - offsetof(instruction, NPC) &&
                  offsetof(fetch_slot, PPC) - offsetof(fetch_slot, NPC) ==
                      offsetof(instruction, PPC) - offsetof(instruction, NPC) &&
                  offsetof(fetch_slot, pht_index) - offsetof(fetch_slot, NPC) ==
                      offsetof(instruction, pht_index) - offsetof(instruction, NPC) &&
                  offsetof(fetch_slot, btb_mismatch) - offsetof(fetch_slot, NPC) ==
                      offsetof(instruction, btb_mismatch) - offsetof(instruction, NPC) &&
                  offsetof(fetch_slot, fetch_valid) == offsetof(fetch_slot, IR) + sizeof(uint32_t));
    std::memcpy(static_cast<void*>(&d.inst.NPC), &packet.NPC,
                offsetof(fetch_slot, btb_mismatch) + sizeof(bool) - offsetof(fetch_slot, NPC));
  }

  // The decoded slot whole: the word's decode with the packet's fetch values.
  static decoded_inst decoded_of(const decoded_inst& word, const fetch_slot& packet) {
    decoded_inst d = word;
    carry(d, packet);
    return d;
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

  // The table of words: direct-mapped on the word's address (its next PC's
  // word index), so that the words of a loop of up to 256 instructions never
  // share an entry. An entry holds the slot of a word fetched with NPC, PPC
  // and the rest 0; each starts as word 0's, so that an entry is looked up by
  // its word alone, with no bit for an empty one. After it, one entry per
  // decoder for an empty slot, which starts as the empty decode of the reset
  // packet's word.
  static constexpr unsigned word_index_bits = 8;
  static constexpr unsigned table_entries = 1u << word_index_bits;
  static constexpr unsigned word_index(uint64_t NPC) {
    return static_cast<unsigned>(NPC >> 2) & (table_entries - 1);
  }
  static constexpr unsigned empty_entry(unsigned slot) { return table_entries + slot - 1; }
  static constexpr std::array<decoded_inst, table_entries + 2> initial_words() {
    std::array<decoded_inst, table_entries + 2> words{};
    words.fill(decoded({.IR = 0, .fetch_valid = true}));
    words[empty_entry(1)] = words[empty_entry(2)] = decoded(fetch_slot{});
    return words;
  }
  std::array<decoded_inst, table_entries + 2> words_ = initial_words();
};

}  // namespace coresim::ooo
