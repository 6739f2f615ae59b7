// Top level of the out-of-order core: owns every stage, every register
// between stages (ff_, reg_, ex_, cm_ and `halted`), builds the packets
// that pass between the stages, derives the control nets (flush, stalls,
// combined resets), shares the memory bus between the load/store queue and
// the instruction cache, and drives the ports the harness reads.
//
// settle() evaluates all combinational logic once, top to bottom in
// dependency order, from the registers and the inputs of the moment, and
// fills `nets`. rising_edge() lets every child and every stage register take
// its next value from the settled nets; since nothing is re-evaluated in
// between, all registers change together as in hardware.
//
// Some modules read another module's registers in place, as the wires from
// those registers, instead of a copy settled into the nets: the rename map
// and the station read the ff_ registers, and the ex_ registers take the
// issue multiplexers straight from the station's entries. Such a reader
// clocks before the registers it reads, so the order of rising_edge() is
// part of the model: the map before ff_, ex_ before the station, the
// station before ff_. A comment at each call says which registers it reads.
//
// Likewise some nets are not stored whole. The fetch packets and their
// decodes are read where they are formed, in the fetch stage's slots and the
// decoder's table of words (fetch_packet_1/2() and decoded_1/2() form them
// for a reader outside the core). A few nets settle only in the cycles in
// which something reads them, such as the dispatch read ports and the
// queue's dispatch lanes; in between they keep the value they last settled
// to, and a comment at each in `nets` says when it settles.
//
// The modules of the core, where they are, and their instance names. An
// instance is named <module>_<n>: n is the lane (1, 2) of a lane's unit and
// 0 for a module the core has once. Arrays of entries keep their generate
// blocks' names.
//
// clang-format off
//   instance                    class                         file
//   (top level)                 pipeline<C>                   core/pipeline.h
//   cache_0                     cache<C>                      core/cachemem.h
//   icache_0                    icache<C>                     core/icache.h
//   if_stage_0                  if_stage<C>                   core/if_stage.h
//     branch_predictor_0        branch_predictor<C>           core/branch_predictor.h
//     branch_target_buffer_0    branch_target_buffer<C>       core/branch_target_buffer.h
//   id_stage_0                  id_stage                      core/id_stage.h
//     decoder_1, decoder_2      decoder<halt_row> (no state)  isa/decoder.h
//   map_table_0                 map_table<C>                  core/map_table.h
//   register_file_0             register_file<C>              core/register_file.h
//   reorder_buffer_0            reorder_buffer<C>             core/reorder_buffer.h
//     CREATEROBES[0..N-1]       reorder_buffer_entry<C>       core/reorder_buffer.h
//   reservation_station_0       reservation_station<C>        core/reservation_station.h
//     entries_[0..N-1]          reservation_station_entry<C>  core/reservation_station.h
//   ex_stage_0                  ex_stage<C>                   core/ex_stage.h
//     alu_1, alu_2              alu<mulq_unit>                isa/alu.h
//     brcond_1, brcond_2        brcond                        isa/brcond.h
//     mult_1, mult_2            mult                          core/mult.h
//       mstage[0..3]            mult_stage                    core/mult_stage.h
//     arbiter_0                 arbiter                       core/arbiter.h
//   cm_stage_0                  cm_stage<C>                   core/cm_stage.h
//   LSQ_0                       LSQ<C>                        core/LSQ.h
//     LSQENTRIES[0..N-1]        LSQ_entry<C>                  core/LSQ.h
// clang-format on
//
// Modules of the design that no core instantiates stand apart in
// core/standalone/: tagged_mem_stage, memory_arbiter, wb_stage and
// branch_decoder (the opcode classifier).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "bus/trace_ports.h"
#include "core/LSQ.h"
#include "core/cachemem.h"
#include "core/cm_stage.h"
#include "core/ex_stage.h"
#include "core/icache.h"
#include "core/id_stage.h"
#include "core/if_stage.h"
#include "core/map_table.h"
#include "core/register_file.h"
#include "core/reorder_buffer.h"
#include "core/reservation_station.h"
#include "core/sys_defs.h"

namespace coresim::ooo {

// The register indices the register file reads (the rename map reads its
// indices from the ff_ registers).
struct reg_registers {
  uint8_t reg_inst1_rega = 0, reg_inst1_regb = 0;
  uint8_t reg_inst2_rega = 0, reg_inst2_regb = 0;
  bool operator==(const reg_registers&) const = default;
};
static_assert(offsetof(reg_registers, reg_inst1_regb) == offsetof(reg_registers, reg_inst1_rega) + 1 &&
              offsetof(reg_registers, reg_inst2_regb) == offsetof(reg_registers, reg_inst2_rega) + 1 &&
              offsetof(decoded_inst, regb_idx) == offsetof(decoded_inst, rega_idx) + 1);

template <core_config C = reference_config>
class pipeline {
 public:
  pipeline() = default;
  // The word decodes' places (word_1_, word_2_) point into this core.
  pipeline(const pipeline&) = delete;
  pipeline& operator=(const pipeline&) = delete;

  // Every net of one cycle, as settle() leaves them.
  struct nets {
    // inputs (the memory's reply is the queue's, lsq_in.head.mem: no other
    // module reads it whole)
    bool reset = false;

    // completion buses and retirement
    cm_stage_outputs cdb{};
    rob_retire_slots retire{};
    // Neither retire slot's payload carries a branch outcome: the flush and
    // halt nets and the fetch stage's edge read it.
    bool retire_no_outcome = true;

    // control
    bool flush = false;
    bool halted_next = false;
    bool reset_or_halted = false;
    bool flush_or_halted = false;
    bool reset_flush_or_halted = false;
    bool rs_room_for_two = false;
    // Only the front-end stall reads rob_full, and a station without room
    // for two stalls the front end whatever it is: in such a cycle it keeps
    // what it last settled to.
    bool rob_full = false;
    bool frontend_stall = false;
    bool fetch_stall = false;

    // load/store queue and the memory bus
    LSQ_request lsq_req{};
    LSQ_outputs lsq{};
    bool icache_bus_grant = false;
    icache_bus_request icache_req{};
    mem_request bus{};

    // fetch and decode
    uint64_t fetch_address = 0;
    icache_inputs icache_in{};
    // The storage's read port (rd_data, rd_valid) is held where it drives:
    // the fetch stage's line inputs (if_in.fetch) and the controller's
    // rd_valid (icache_in.reply).
    cache_inputs cache_in{};
    // The outcomes of if_in.fetch stay at no outcome: the fetch stage reads
    // the retire slots' payloads in place at its edge (fetch_outcomes_of).
    if_stage_inputs if_in{};
    if_stage_lookup if_lookup{};
    // The fetch packet's slots are the fetch stage's slots, or the empty
    // slot while reset or flush clear them, and the decoders read them in
    // place; the decoded slots are the decoders' word decodes with the
    // packet's fetch values, which the reg_ and ff_ registers read in place
    // (see fetch_packet_1() and decoded_1()).
    fetch_slot if_slot_1{}, if_slot_2{};

    // dispatch
    register_file_inputs rf_in{};
    // The register file's and the rename map's read ports, which only the
    // station's dispatch slots take, and those only when they request
    // (dispatch_valid_1, dispatch_valid_2): in a cycle in which neither slot
    // dispatches they keep what they last settled to. The reorder buffer's
    // read ports take the source tags in place from the map's ports, so its
    // dispatch slots carry none of their own: their taga and tagb stay 0.
    // The station takes a register-file value as an operand only for a
    // source that is present (tag NO_TAG); under any other tag it holds it
    // unread until a bus or the reorder buffer gives the operand. So a
    // register-file port whose source tag is not NO_TAG keeps what it last
    // settled to as well.
    register_file_outputs rf_out{};
    bool dispatch_valid_1 = false, dispatch_valid_2 = false;
    rob_dispatch_tags dispatch_tags{};
    map_table_inputs mt_in{};
    map_table_outputs mt_out{};
    reorder_buffer_inputs rob_in{};
    // The queue's dispatch lanes carry their tag and kind only in a cycle in
    // which a slot dispatches; in another only their valid bits settle (see
    // settle()).
    LSQ_inputs lsq_in{};

    // issue and execute
    ex_stage_outputs ex{};
    reservation_station_outputs rs_out{};
    // What the station takes at the edge that no other net holds: the
    // reorder buffer's operand values. Its dispatch slots and their requests
    // (the dispatch valids), the completion buses, the issue stalls and the
    // clear net it reads in place (dispatch_reads_of(), port_reads_of()).
    // The station takes a reorder-buffer operand value only for a source tag
    // that is ready (bits 7:6 = 01): a port whose tag is not ready keeps the
    // value it last settled to, not the buffer's read port.
    rob_read_values rs_in{};

    // harness ports
    pipeline_trace_ports ports{};

    bool operator==(const nets&) const = default;
  };

  // ---------------------------------------------------------------- settle
  // settle() and rising_edge() are inlined into the bench's cycle, which
  // calls each once a cycle: the call would save and restore most of the
  // host's registers around them for nothing.
  [[gnu::always_inline]] void settle(bool reset, const mem_reply& mem) {
    nets& n = n_;
    // The retirement nets come from registers and reset only: when the
    // partial settle of this cycle has formed them, they stand.
    const bool retirement_settled = retirement_settled_ && n.reset == reset;
    n.reset = reset;
    // So does the bus request, which the queue's outputs below read.
    if (!retirement_settled) {
      settle_retirement(n);
      settle_bus(n);
    }
    retirement_settled_ = true;
    const rob_retire_slot& r1 = n.retire.slot_1;
    const rob_retire_slot& r2 = n.retire.slot_2;
    const bool clear = reset || n.flush;  // empties every packet and lane

    // Load/store queue, head side: its outputs follow from its registers,
    // the squash, the retire lanes and this cycle's memory reply. Its lane
    // side depends on those outputs (through the front-end stall and the
    // load result), so it is filled in below.
    auto& q = n.lsq_in;
    q.head.mem = mem;
    if (!lsq_settled_ || q.head.lsq_squash || LSQ_0.load_returns(mem)) {
      settle_in_place(n.lsq, [&] { return LSQ_0.outputs(q.head, n.lsq_req); });
      lsq_settled_ = LSQ_0.keeps_settled(n.lsq_req);
    }
    settle_in_place(n.rs_out, [&] { return reservation_station_0.outputs(); });
    n.rs_room_for_two = n.rs_out.rs_two_free;
    if (n.rs_room_for_two) n.rob_full = reorder_buffer_0.rob_full();
    n.frontend_stall = !n.rs_room_for_two || n.rob_full || halted || n.lsq.lsq_full;
    n.rob_in.dispatch.dispatch_stall = n.frontend_stall;
    n.fetch_stall = n.frontend_stall || n.lsq.lsq_fetch_stall;

    // Instruction cache and the shared bus: the queue has priority.
    // The cache controller's fetch address is set by settle_bus(), above.
    auto& ic = n.icache_in;
    ic.address.reset = n.reset_or_halted;
    ic.address.mem_load_tag = mem.mem_load_tag;
    settle_in_place(n.cache_in, [&] {
      return cache_inputs{.reset = n.reset_or_halted,
                          .read = icache<C>::read_address(ic.address),
                          .write = icache_0.write_port(ic.address),
                          .wr_data = mem.mem_load_data};
    });
    const cache_read_port cache_read = cache_0.read_port(n.cache_in);
    ic.reply.rd_valid = cache_read.rd_valid;
    ic.reply.icache_mem_response = n.icache_bus_grant ? mem.mem_response : uint8_t{0};

    // Fetch, fetch packet and decode, slot 1 first: slot 2's valid bit
    // depends on decoder 1's branch kind.
    auto& f = n.if_in.fetch;
    auto& k = n.if_in.decode;
    // The slots read of the fetch side only the cache's line, the stall and
    // the reset, and the packets the clear: when those are as at the last
    // settle and the fetch stage's registers have held since, every net from
    // the lookup to the decoders' branch kinds stands as it was settled.
    const bool fetch_held = fetch_settled_ && f.fetch_line == cache_read.rd_data &&
                            f.fetch_line_valid == cache_read.rd_valid && f.fetch_stall == n.fetch_stall &&
                            f.reset == n.reset_or_halted && fetch_clear_ == clear;
    f.reset = n.reset_or_halted;
    f.fetch_line = cache_read.rd_data;
    f.fetch_line_valid = cache_read.rd_valid;
    f.fetch_stall = n.fetch_stall;
    // (the retire slots' outcomes the fetch stage reads in place at its edge)
    if (!fetch_held) {
      settle_in_place(n.if_lookup, [&] { return if_stage_0.look_up(); });
      settle_in_place(n.if_slot_1, [&] { return if_stage_0.slot_1(f, n.if_lookup); });
      const fetch_slot& packet_1 = clear ? no_fetch : n.if_slot_1;
      word_1_ = &id_stage_0.decode_word(1, packet_1);
      const instruction& d1 = word_1_->inst;
      k.kind_1 = {d1.cond_branch, d1.uncond_branch};
      settle_in_place(n.if_slot_2, [&] { return if_stage_0.slot_2(f, k.kind_1, n.if_lookup); });
      const fetch_slot& packet_2 = clear ? no_fetch : n.if_slot_2;
      word_2_ = &id_stage_0.decode_word(2, packet_2);
      const instruction& d2 = word_2_->inst;
      k.kind_2 = {d2.cond_branch, d2.uncond_branch};
      fetch_clear_ = clear;
      // The trace's fetch columns: ports the harness reads.
      auto& p = n.ports;
      p.trace_fetch_IR_1 = packet_1.IR;
      p.trace_fetch_IR_2 = packet_2.IR;
      p.trace_fetch_NPC = n.if_slot_1.NPC;
      p.trace_fetch_valid = n.if_slot_1.fetch_valid;
    }
    fetch_settled_ = true;

    // Dispatch tags and renaming. The reorder buffer's dispatch slots (all
    // zero while reset or flush) take their valid and destination here; its
    // read ports below read the rename map's source tags in place.
    auto& rb = n.rob_in.dispatch;
    if (clear) {
      rb.dispatch_1 = {};
      rb.dispatch_2 = {};
      n.dispatch_valid_1 = n.dispatch_valid_2 = false;
    } else {
      rb.dispatch_1.valid = ff_1.valid_inst;
      rb.dispatch_1.dest_reg = ff_1.dest_reg_idx;
      rb.dispatch_2.valid = ff_2.valid_inst;
      rb.dispatch_2.dest_reg = ff_2.dest_reg_idx;
      n.dispatch_valid_1 = ff_1.valid_inst && !n.frontend_stall;
      n.dispatch_valid_2 = ff_2.valid_inst && !n.frontend_stall;
    }
    n.dispatch_tags = reorder_buffer_0.dispatch_tags(rb);
    n.rf_in.reset = reset;
    n.mt_in.reset = n.reset_flush_or_halted;

    // The station's dispatch packets are the ff_ registers, the register
    // file's and the map's read ports and the dispatch tags, which it reads
    // in place at the edge (dispatch_reads_of()); it reads a slot only when
    // the slot requests, so never while reset or flush clear it. The
    // reorder buffer's read ports drive its operand inputs. The read ports
    // of all three settle only in a cycle in which a slot dispatches (see
    // rf_out, mt_out and rs_in).
    auto& s = n.rs_in;
    if (n.dispatch_valid_1 || n.dispatch_valid_2) {
      n.mt_out = map_table_0.outputs(n.mt_in, map_table_reads_of(n));
      const map_table_outputs& t = n.mt_out;
      // Register file: each port only for a source that is present, read at
      // its reg_ index with the retirement writes (the retire slots)
      // forwarded, both read in place. A slot dispatches only out of reset,
      // so the ports read out of reset, the writes' forwarding found once.
      const register_file_forwarding forward = register_file<C>::forwarding({.write_1 = r1, .write_2 = r2});
      const auto rf_port = [&](uint64_t& value, const uint8_t& rd_idx, rob_tag tag) {
        if (tag == NO_TAG) value = register_file_0.read_forwarded(forward, rd_idx);
      };
      rf_port(n.rf_out.rd_data_1, reg_.reg_inst1_rega, t.mt_inst1_taga);
      rf_port(n.rf_out.rd_data_2, reg_.reg_inst1_regb, t.mt_inst1_tagb);
      rf_port(n.rf_out.rd_data_3, reg_.reg_inst2_rega, t.mt_inst2_taga);
      rf_port(n.rf_out.rd_data_4, reg_.reg_inst2_regb, t.mt_inst2_tagb);
      // Each of the buffer's ports only for a source tag that is ready
      // (bits 7:6 = 01: the tags 0x40 to 0x7F), the four tags tested at once.
      const uint32_t ready = ready_ports(t);
      if (ready != 0) {
        const auto rob_port = [&](uint64_t& value, uint32_t port, rob_tag tag) {
          if ((ready & port) != 0)
            value = reorder_buffer_0.read_value(tag, n.dispatch_tags, completion_of(n));
        };
        rob_port(s.rob_inst1_taga_value, ready_port_1a, t.mt_inst1_taga);
        rob_port(s.rob_inst1_tagb_value, ready_port_1b, t.mt_inst1_tagb);
        rob_port(s.rob_inst2_taga_value, ready_port_2a, t.mt_inst2_taga);
        rob_port(s.rob_inst2_tagb_value, ready_port_2b, t.mt_inst2_tagb);
      }
    }

    // Execute stage from the ex_ registers and the queue's returning load,
    // both read in place, then the station's issue.
    ex_.reset = n.reset_flush_or_halted;
    ex_stage_0.outputs(ex_, n.lsq.load_result, n.ex);

    // Load/store-queue lanes: dispatch, not masked by the clear: the dispatch
    // valids are 0 while reset or flush, and the queue reads a lane's tag and
    // kind only when it is valid, so in a cycle in which neither slot
    // dispatches only the valid bits settle (the tags and kinds keep what
    // they last settled to). The queue reads the execute lanes in place
    // from the execute stage's outputs at the edge: in a flush or reset cycle
    // it is squashed or reset, and a squash or reset takes nothing from them.
    if (n.dispatch_valid_1 || n.dispatch_valid_2) {
      q.lane.dispatch[0] = {n.dispatch_tags.dispatch_tag_1, ff_1.inst.rd_mem, ff_1.inst.wr_mem,
                            n.dispatch_valid_1};
      q.lane.dispatch[1] = {n.dispatch_tags.dispatch_tag_2, ff_2.inst.rd_mem, ff_2.inst.wr_mem,
                            n.dispatch_valid_2};
    } else {
      q.lane.dispatch[0].valid = q.lane.dispatch[1].valid = false;
    }

    // Ports the harness reads.
    auto& p = n.ports;
    settle_commit_ports(p, r1);
    p.pipeline_error_status = halted && n.lsq.lsq_empty ? STATUS_HALTED : STATUS_RUNNING;
    p.pipeline_retire_count = static_cast<uint8_t>((r1.retire_tag != NO_TAG) + (r2.retire_tag != NO_TAG));
    p.pipeline_commit_wr_valid = r1.retire_tag != NO_TAG && r1.retire_reg != 31;
    // (the fetch columns are settled with the fetch nets, above)
    settle_trace_column(p.trace_columns[0], ff_1.inst, ff_1.valid_inst);
    settle_trace_column(p.trace_columns[1], ff_2.inst, ff_2.valid_inst);
    settle_trace_column(p.trace_columns[2], ex_.ex_1.inst, ex_.ex_1.valid);
    settle_trace_column(p.trace_columns[3], ex_.ex_2.inst, ex_.ex_2.valid);
  }

  // The commit ports from retire slot 1: its index, value and next PC lie
  // at bytes 0, 8 and 16 as the ports' index, data and next PC, and go over
  // as one block of 24 bytes. Bytes 1 to 3 (the slot's tag and padding) land
  // on the status, the retire count and the write's valid bit, which the
  // caller drives after the block; bytes 4 to 7 are padding in both.
  static void settle_commit_ports(pipeline_trace_ports& p, const rob_retire_slot& r1) {
    using ports = pipeline_trace_ports;
    static_assert(offsetof(ports, pipeline_commit_wr_idx) == offsetof(rob_retire_slot, retire_reg) &&
                  offsetof(ports, pipeline_commit_wr_data) == offsetof(rob_retire_slot, retire_value) &&
                  offsetof(ports, pipeline_commit_next_pc) == offsetof(rob_retire_slot, payload) &&
                  offsetof(rob_retire_slot, payload) + offsetof(completion_payload, NPC) == 16 &&
                  offsetof(ports, pipeline_commit_wr_valid) < offsetof(ports, pipeline_commit_wr_data));
    std::memcpy(static_cast<void*>(&p), &r1, 24);
  }

  // A trace column from an instruction and its valid bit: the next PC and
  // the word lie side by side in both, and go over as one block of 16 bytes
  // with the four bytes after the word (padding in both); the valid bit then
  // goes over the first of them. The column's last three bytes, padding,
  // hold what the instruction's padding held.
  static void settle_trace_column(trace_column& c, const instruction& i, bool valid) {
    static_assert(offsetof(instruction, IR) == offsetof(instruction, NPC) + 8 &&
                  offsetof(instruction, PPC) >= offsetof(instruction, NPC) + 16);
    std::memcpy(static_cast<void*>(&c), reinterpret_cast<const char*>(&i) + offsetof(instruction, NPC),
                sizeof c);
    c.valid = valid;
  }

  // The part of settle() that forms the request half of the memory bus, all
  // that the memory model samples at the falling edge. The request is a
  // function of registers only (the queue's head entry, held back by the
  // squash and retire slot 1, which come from the reorder buffer and the cm_
  // registers; the cache controller; the fetch PC), so the bench can form it
  // right after a rising edge without settling the whole cycle twice; the
  // full settle() after the falling edge computes the same request again
  // with everything else.
  void settle_request(bool reset, const mem_reply&) {
    n_.reset = reset;
    settle_retirement(n_);
    retirement_settled_ = true;
    settle_bus(n_);
  }

  // ---------------------------------------------------------- rising edge
  [[gnu::always_inline]] void rising_edge() {
    const nets& n = n_;
    const bool reset = n.reset;
    const bool clear = reset | n.flush;

    // Children, from the settled nets and their own registers.
    cache_0.rising_edge(n.cache_in);
    icache_0.rising_edge(n.icache_in, n.cache_in.read);
    if_stage_0.rising_edge_in_place(n.if_in, fetch_outcomes_of(n), n.if_lookup);
    fetch_settled_ = fetch_settled_ & if_stage_0.held();
    // The map reads the mt_ registers (ff_'s index fields) before they load.
    map_table_0.rising_edge_by_tag(n.mt_in, map_table_reads_of(n));
    register_file_0.rising_edge_hardwired(n.rf_in, {.write_1 = n.retire.slot_1, .write_2 = n.retire.slot_2});
    reorder_buffer_0.rising_edge_changing(n.rob_in, completion_of(n), n.retire, n.dispatch_tags);
    ex_stage_0.rising_edge(ex_, n.ex);
    LSQ_0.rising_edge_changing(n.lsq_in, {n.ex.ex_mem_lane_1, n.ex.ex_mem_lane_2}, n.lsq_req);
    lsq_settled_ = lsq_settled_ & LSQ_0.held();

    // Stage registers: clear, else hold, else load.
    halted = reset ? false : n.halted_next;
    if (reset) {
      reg_ = {};
    } else if (!n.frontend_stall) {
      // Each slot's two indices load as one pair of bytes: rega_idx and
      // regb_idx stand side by side in the decoded slot, as in reg_. They
      // come from the word alone, so from the word's decode in place.
      std::memcpy(&reg_.reg_inst1_rega, &word_1_->rega_idx, 2);
      std::memcpy(&reg_.reg_inst2_rega, &word_2_->rega_idx, 2);
    }
    if (clear) {
      ex_.ex_1 = {};
      ex_.ex_2 = {};
      ex_.ex_1_empty = ex_.ex_2_empty = true;
    } else {
      // The issue ports read the station's entries in place: so the
      // station clocks after the ex_ registers have taken them. A port with
      // no grant is the empty slot, which a register with ex_k_empty set
      // already holds (every load of the empty slot sets the bit, every load
      // of an instruction clears it): that load is skipped.
      const rs_issue_grants& g = n.rs_out.grants;
      if (!n.ex.issue_stall_1 && (g.issue_grant_1 != 0 || !ex_.ex_1_empty)) {
        reservation_station_0.issue_mux(g.issue_grant_1, ex_.ex_1);
        ex_.ex_1_empty = g.issue_grant_1 == 0;
      }
      if (!n.ex.issue_stall_2 && (g.issue_grant_2 != 0 || !ex_.ex_2_empty)) {
        reservation_station_0.issue_mux(g.issue_grant_2, ex_.ex_2);
        ex_.ex_2_empty = g.issue_grant_2 == 0;
      }
    }
    // The station reads its dispatch slots' instructions from ff_ in place:
    // so ff_ loads after the station has clocked.
    reservation_station_0.rising_edge_occupied(port_reads_of(n), dispatch_reads_of(n), n.rs_out);
    if (clear) {
      ff_1 = ff_cleared;
      ff_2 = ff_cleared;
    } else if (!n.frontend_stall) {
      // The decoded slots, read in place: each word's decode with the fetch
      // stage's slot's fetch values set over it (no clear: the packet is the
      // slot).
      ff_1 = *word_1_;
      id_stage::carry(ff_1, n.if_slot_1);
      ff_2 = *word_2_;
      id_stage::carry(ff_2, n.if_slot_2);
    }
    if (clear) {
      cm_ = {};
    } else {
      // Each lane loads as one block of its bytes, padding included.
      std::memcpy(static_cast<void*>(&cm_.cm_1), &n.ex.result_lane_1, sizeof(result_lane));
      std::memcpy(static_cast<void*>(&cm_.cm_2), &n.ex.result_lane_2, sizeof(result_lane));
    }
    retirement_settled_ = false;
  }

  // ------------------------------------------------------- harness ports
  const mem_request& bus_request() const { return n_.bus; }
  const pipeline_trace_ports& trace_ports() const { return n_.ports; }

  // Observation for tests and tools.
  const nets& settled() const { return n_; }
  // The station's issue ports of the settled cycle: its issue multiplexers
  // on the settled grants, read from the entries in place.
  issue_port issue_port_1() const { return reservation_station_0.issue_mux(n_.rs_out.grants.issue_grant_1); }
  issue_port issue_port_2() const { return reservation_station_0.issue_mux(n_.rs_out.grants.issue_grant_2); }
  // The ex_ registers with their empty bits.
  const ex_stage_inputs& ex_registers() const { return ex_; }
  // The station's dispatch packets of the settled cycle (all zero while
  // reset or flush), formed from what it reads in place.
  dispatch_packet dispatch_packet_1() const { return packet_of(dispatch_reads_of(n_).slot_1, ff_1); }
  dispatch_packet dispatch_packet_2() const { return packet_of(dispatch_reads_of(n_).slot_2, ff_2); }
  bool is_halted() const { return halted; }
  // The reg_ registers: the register file's read indices.
  const reg_registers& reg_indices() const { return reg_; }
  // The ff_ registers of slot 1 and 2 (and with them the mt_ registers).
  const decoded_inst& ff_slot_1() const { return ff_1; }
  const decoded_inst& ff_slot_2() const { return ff_2; }
  // The fetch packet's slots of the settled cycle (the empty slot while
  // reset or flush), and the decoders' outputs on them.
  const fetch_slot& fetch_packet_1() const { return fetch_clear_ ? no_fetch : n_.if_slot_1; }
  const fetch_slot& fetch_packet_2() const { return fetch_clear_ ? no_fetch : n_.if_slot_2; }
  decoded_inst decoded_1() const { return id_stage::decoded_of(*word_1_, fetch_packet_1()); }
  decoded_inst decoded_2() const { return id_stage::decoded_of(*word_2_, fetch_packet_2()); }
  // Committed value of architectural register r (register 31 reads 0).
  uint64_t architectural_register(uint8_t r) const {
    static constexpr rob_retire_slot no_write{};
    return register_file_0
        .outputs({}, {.rd_idx_1 = r, .rd_idx_2 = r, .rd_idx_3 = r, .rd_idx_4 = r},
                 {.write_1 = no_write, .write_2 = no_write})
        .rd_data_1;
  }

 private:
  // Completion buses from the cm_ registers; retirement from the reorder
  // buffer's head entries (with the buses' bypass); the control nets that
  // follow from retirement and `halted`; the queue's head-side lanes but the
  // memory reply. All from registers.
  void settle_retirement(nets& n) const {
    const bool reset = n.reset;
    settle_in_place(n.cdb, [&] { return cm_stage_0.outputs(cm_); });
    reorder_buffer_0.settle_retire_slots(n.retire, completion_of(n));
    const rob_retire_slot& r1 = n.retire.slot_1;
    const rob_retire_slot& r2 = n.retire.slot_2;

    // Two slots that retire no branch outcome neither flush nor halt. The
    // flush is formed once and driven once, and the ORs below take it as
    // formed rather than read back from the net.
    n.retire_no_outcome = no_branch_outcome(r1.payload, r2.payload);
    bool flush = false;
    bool halted_next = halted;
    if (!n.retire_no_outcome) {
      flush = r1.payload.mispredict || r2.payload.mispredict;
      halted_next = halted || r1.payload.branch_result == BR_HALT || r2.payload.branch_result == BR_HALT;
    }
    n.flush = flush;
    n.halted_next = halted_next;
    n.reset_or_halted = reset | halted;
    n.flush_or_halted = flush | halted;
    n.reset_flush_or_halted = n.flush_or_halted | reset;
    n.rob_in.reset = n.reset_flush_or_halted;
    const bool clear = reset | flush;

    auto& h = n.lsq_in.head;
    h.reset = reset;
    h.lsq_squash = n.flush_or_halted;
    h.retire[0] = clear ? lsq_retire_lane{} : lsq_retire_lane{r1.retire_tag};
    h.retire[1] = clear ? lsq_retire_lane{} : lsq_retire_lane{r2.retire_tag};
  }

  // What the reorder buffer reads in place: the completion buses.
  static reorder_buffer_completion_inputs completion_of(const nets& n) {
    return {.cdb_1 = n.cdb.cdb_1, .cdb_2 = n.cdb.cdb_2};
  }

  // What the rename map reads in place: the mt_ registers, which are the
  // ff_ registers' index fields, the retire slots, the completion buses and
  // the dispatch tags and valids.
  map_table_reads map_table_reads_of(const nets& n) const {
    return {.mt_inst1 = ff_1,
            .mt_inst2 = ff_2,
            .retire_1 = n.retire.slot_1,
            .retire_2 = n.retire.slot_2,
            .cdb_1 = n.cdb.cdb_1,
            .cdb_2 = n.cdb.cdb_2,
            .dispatch_tag_1 = n.dispatch_tags.dispatch_tag_1,
            .dispatch_tag_2 = n.dispatch_tags.dispatch_tag_2,
            .dispatch_valid_1 = n.dispatch_valid_1,
            .dispatch_valid_2 = n.dispatch_valid_2};
  }

  // Bus sharing: the queue owns the bus whenever it requests; otherwise the
  // instruction cache's command and address go out. The store data is always
  // the queue's.
  void settle_bus(nets& n) const {
    if (!lsq_settled_ || n.lsq_in.head.lsq_squash) n.lsq_req = LSQ_0.lsq_mem_request(n.lsq_in.head);
    n.fetch_address = if_stage_0.fetch_address();
    n.icache_in.address.fetch_address = n.fetch_address;
    n.icache_req = icache_0.bus_request(n.icache_in.address);
    n.icache_bus_grant = n.lsq_req.lsq_mem_command == BUS_IDLE;
    n.bus.mem_command = n.icache_bus_grant ? n.icache_req.icache_mem_command : n.lsq_req.lsq_mem_command;
    n.bus.mem_addr = n.icache_bus_grant ? n.icache_req.icache_mem_addr : n.lsq_req.lsq_mem_addr;
    n.bus.mem_store_data = n.lsq_req.lsq_mem_data;
  }

  // Settles a net to a module's combinational output built in the net
  // itself: the output, a prvalue, initialises the net directly rather than a
  // temporary that is then copied over it. For the wide outputs; an output
  // never reads the net it settles.
  template <class T, class F>
  static void settle_in_place(T& net, F&& output) {
    static_assert(std::is_trivially_destructible_v<T>);
    ::new (static_cast<void*>(&net)) T(output());
  }

  // What the fetch stage reads in place as its outcome inputs: the retire
  // slots' payloads.
  static if_stage_outcome_reads fetch_outcomes_of(const nets& n) {
    return {.retire_1 = n.retire.slot_1.payload,
            .retire_2 = n.retire.slot_2.payload,
            .no_outcome = n.retire_no_outcome};
  }

  // The fetch packet's slot while reset or flush clear it. The fetch nets
  // settle only when the fetch stage has moved or its inputs have changed,
  // and then a slot holds what it held before in only a few cycles in a
  // hundred, so the decoders run every time rather than after a compare of
  // the slots.
  static constexpr fetch_slot no_fetch{};

  // A dispatch slot as a packet: what the station reads of it in place, with
  // the ff_ register's destination and valid bit; all zero while reset or
  // flush.
  dispatch_packet packet_of(const rs_dispatch_slot_reads& slot, const decoded_inst& ff) const {
    if (n_.reset || n_.flush) return {};
    return {.inst = slot.inst,
            .rega_value = slot.rega_value,
            .regb_value = slot.regb_value,
            .taga = slot.taga,
            .tagb = slot.tagb,
            .dest_reg = ff.dest_reg_idx,
            .dest_tag = slot.dest_tag,
            .valid = ff.valid_inst};
  }

  // What the station reads in place of its port inputs: the reorder
  // buffer's operand values as settled, the completion buses, the execute
  // stage's issue stalls and the clear net.
  rs_port_reads port_reads_of(const nets& n) const {
    const rob_read_values& r = n.rs_in;
    return {r.rob_inst1_taga_value,
            r.rob_inst1_tagb_value,
            r.rob_inst2_taga_value,
            r.rob_inst2_tagb_value,
            rs_cdb_reads::of(n.cdb.cdb_1),
            rs_cdb_reads::of(n.cdb.cdb_2),
            n.ex.issue_stall_1,
            n.ex.issue_stall_2,
            n.reset_flush_or_halted};
  }

  // What the station reads in place of its dispatch packets and requests.
  rs_dispatch_reads dispatch_reads_of(const nets& n) const {
    return {.slot_1 = {n.dispatch_valid_1, ff_1.inst, n.rf_out.rd_data_1, n.rf_out.rd_data_2,
                       n.mt_out.mt_inst1_taga, n.mt_out.mt_inst1_tagb, n.dispatch_tags.dispatch_tag_1},
            .slot_2 = {n.dispatch_valid_2, ff_2.inst, n.rf_out.rd_data_3, n.rf_out.rd_data_4,
                       n.mt_out.mt_inst2_taga, n.mt_out.mt_inst2_tagb, n.dispatch_tags.dispatch_tag_2}};
  }

  // Children.
  cache<C> cache_0;
  icache<C> icache_0;
  if_stage<C> if_stage_0;
  id_stage id_stage_0;  // decoder_1 and decoder_2; no state but its table of words
  map_table<C> map_table_0;
  register_file<C> register_file_0;
  reorder_buffer<C> reorder_buffer_0;
  ex_stage<C> ex_stage_0;
  cm_stage<C> cm_stage_0;
  LSQ<C> LSQ_0;
  reservation_station<C> reservation_station_0;

  // Stage registers.
  bool halted = false;
  // rd_idx_1..4: the reg_ registers (reg_inst1_rega, reg_inst1_regb,
  // reg_inst2_rega, reg_inst2_regb), which the register file reads in place.
  // Beside them settle() sets the file's reset, a net of the cycle.
  reg_registers reg_{};
  // The decode-to-dispatch registers of the two slots, each the decoded slot
  // whole. The mt_ registers (the rename map's read indices) are their index
  // fields: they clear (to 0, destination too) and load with them, from the
  // same decode.
  static constexpr decoded_inst ff_cleared{.dest_reg_idx = 0};
  decoded_inst ff_1 = ff_cleared, ff_2 = ff_cleared;
  // ex_1, ex_2: the ex_ registers, which the execute stage reads in place,
  // with ex_1_empty and ex_2_empty beside them: set where a slot loads the
  // empty slot (a clear, an issue with no grant), cleared where it loads an
  // instruction, held with it. They start empty. So while the bit is set
  // the register holds the empty slot (issue_port{}), and an issue with no
  // grant leaves it as it is. Beside them settle() sets
  // the stage's clear (reset OR flush OR halted), a net of the cycle; the
  // stage reads the returning load in place from the queue's outputs, and
  // ex_.load_result stays unused.
  ex_stage_inputs ex_{.ex_1_empty = true, .ex_2_empty = true};
  cm_stage_inputs cm_{};  // cm_1, cm_2: the complete stage reads them in place

  nets n_{};
  bool retirement_settled_ = false;  // n_'s retirement nets follow the registers as they are
  // n_'s fetch nets (lookup, slots, packets, decodes, branch kinds) follow
  // the fetch stage's registers as they are, settled with the clear
  // `fetch_clear_` and the fetch inputs that n_.if_in.fetch holds.
  bool fetch_settled_ = false;
  bool fetch_clear_ = false;
  // Where the decoders' decodes of the fetch packet's slots stand (in the
  // decode stage's table of words or its entries for empty slots): into
  // id_stage_0, so the core is neither copied nor moved. The slots start
  // empty, their decodes with them.
  const decoded_inst* word_1_ = &id_stage_0.empty_word(1);
  const decoded_inst* word_2_ = &id_stage_0.empty_word(2);
  // n_'s queue request and outputs follow the queue's registers as they
  // are, settled while its request is idle (see LSQ::keeps_settled,
  // LSQ::held).
  bool lsq_settled_ = false;
};

}  // namespace coresim::ooo
