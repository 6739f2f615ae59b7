// The in-order core: five stages (IF, ID, EX, MEM, WB) with four pipeline
// registers and one instruction in flight. A new instruction is fetched only
// in the cycle after the previous one was in write-back, so no forwarding,
// stall or flush is needed; a taken branch loads the fetch PC from EX/MEM
// before the next fetch. Fetch and the memory stage share the memory bus, the
// memory stage first.
//
// settle() evaluates the cycle's combinational logic from the registers and
// the memory's answer; rising_edge() lets every register take its next value
// from those nets.
#pragma once
#include <cstdint>

#include "base/ex_stage.h"
#include "base/id_stage.h"
#include "base/if_stage.h"
#include "base/mem_stage.h"
#include "base/sys_defs.h"
#include "base/wb_stage.h"
#include "bus/error_status.h"
#include "bus/memory_bus.h"
#include "bus/trace_ports.h"

namespace coresim::base {

struct if_id_register {
  pipeline_inst inst{};  // if_id_NPC, if_id_IR, if_id_valid_inst
  bool operator==(const if_id_register&) const = default;
};

// From ID/EX on, each register carries the decoded control fields whole and
// adds only its own.
struct id_ex_register {
  pipeline_inst inst{};  // valid_inst is the decoder's: the fetch was valid and the word legal
  decoded_inst decoded{};
  uint64_t rega = 0;
  uint64_t regb = 0;
  bool operator==(const id_ex_register&) const = default;
};

struct ex_mem_register {
  pipeline_inst inst{};
  decoded_inst decoded{};
  uint64_t rega = 0;        // the store data
  uint64_t alu_result = 0;  // result, memory address or branch target
  bool take_branch = false;
  bool operator==(const ex_mem_register&) const = default;
};

struct mem_wb_register {
  pipeline_inst inst{};
  decoded_inst decoded{};
  bool take_branch = false;
  uint64_t result = 0;
  bool operator==(const mem_wb_register&) const = default;
};

class pipeline {
 public:
  // Every net of one cycle, as settle() leaves them.
  struct nets {
    bool reset = false;

    // the memory bus
    mem_request bus{};

    // stages
    if_stage_outputs fetch{};
    uint64_t mem_stage_result = 0;
    wb_stage_outputs wb{};
    id_stage_outputs id{};
    ex_stage_outputs ex{};

    // status and harness ports
    bool memory_error = false;
    pipeline_trace_ports ports{};

    bool operator==(const nets&) const = default;
  };

  // Every pipeline register loads at every rising edge.
  static constexpr bool pipeline_register_enable = true;

  // The whole cycle's logic is one netlist: the stages' combinational
  // functions are evaluated in place (flattened), not called one by one.
  [[gnu::flatten]] void settle(bool reset, const mem_reply& mem) {
    nets& n = n_;
    n.reset = reset;
    if (!bus_settled_) settle_bus(n);

    // After the memory's answer: the fetched word and the memory stage's result.
    n.fetch = if_stage_0.outputs({.mem_load_data = mem.mem_load_data});
    n.mem_stage_result =
        mem_stage_0.outputs(mem_stage_in(), {.mem_load_data = mem.mem_load_data}).mem_stage_result;

    // From the registers alone: write-back, decode with its register read, execute.
    n.wb = wb_stage_0.outputs({.mem_wb_NPC = mem_wb.inst.NPC,
                               .mem_wb_dest_reg_idx = mem_wb.decoded.dest_reg_idx,
                               .mem_wb_take_branch = mem_wb.take_branch,
                               .mem_wb_result = mem_wb.result});
    id_stage_0.outputs(id_stage_in(n.wb), n.id);
    n.ex = ex_stage_0.outputs({.id_ex_IR = id_ex.inst.IR,
                               .id_ex_NPC = id_ex.inst.NPC,
                               .id_ex_rega = id_ex.rega,
                               .id_ex_regb = id_ex.regb,
                               .id_ex_decoded = id_ex.decoded});

    // Status: illegal, then HALT, then a rejected request.
    n.memory_error = mem.mem_response == 0;
    pipeline_trace_ports& p = n.ports;
    p.pipeline_error_status = mem_wb.decoded.illegal ? STATUS_ILLEGAL
                              : mem_wb.decoded.halt  ? STATUS_HALTED
                              : n.memory_error       ? STATUS_MEMORY_ERROR
                                                     : STATUS_RUNNING;
    p.pipeline_retire_count = mem_wb.inst.valid_inst ? 1 : 0;
    p.pipeline_commit_wr_valid = n.wb.write_enable;
    p.pipeline_commit_wr_idx = n.wb.write_idx;
    p.pipeline_commit_wr_data = n.wb.write_data;
    p.pipeline_commit_next_pc = mem_wb.inst.NPC;
    p.trace_fetch_IR_1 = n.fetch.fetch_IR;
    p.trace_fetch_IR_2 = n.fetch.fetch_IR;
    p.trace_fetch_NPC = n.fetch.fetch_NPC;
    p.trace_fetch_valid = n.fetch.if_valid_inst_out;
    p.trace_columns[0] = column(if_id.inst);
    p.trace_columns[1] = column(id_ex.inst);
    p.trace_columns[2] = column(ex_mem.inst);
    p.trace_columns[3] = column(mem_wb.inst);
  }

  // The part of settle() that forms the bus request, all that the memory
  // model samples at the falling edge; it depends on registers only.
  void settle_request(bool reset, const mem_reply&) {
    n_.reset = reset;
    settle_bus(n_);
  }

  // The children's inputs that come straight from the stage registers are
  // read here, before any register changes: they are the values settle() saw.
  void rising_edge() {
    const nets& n = n_;
    bus_settled_ = false;
    if_stage_0.rising_edge({.reset = n.reset,
                            .ex_mem_take_branch = ex_mem.take_branch,
                            .ex_mem_alu_result = ex_mem.alu_result,
                            .mem_wb_valid_inst = mem_wb.inst.valid_inst});
    id_stage_0.rising_edge(id_stage_in(n.wb));  // the register file has no reset

    if (n.reset) {
      if_id = {};
      id_ex = {};
      ex_mem = {};
      mem_wb = {};
      return;
    }
    if (!pipeline_register_enable) return;
    // Last to first, so each register reads its predecessor before it changes.
    mem_wb.inst = ex_mem.inst;
    mem_wb.decoded = ex_mem.decoded;
    mem_wb.take_branch = ex_mem.take_branch;
    mem_wb.result = n.mem_stage_result;

    ex_mem.inst = id_ex.inst;
    ex_mem.decoded = id_ex.decoded;
    ex_mem.rega = id_ex.rega;
    ex_mem.alu_result = n.ex.alu_result;
    ex_mem.take_branch = n.ex.take_branch;

    id_ex.inst.NPC = if_id.inst.NPC;
    id_ex.inst.IR = if_id.inst.IR;
    id_ex.inst.valid_inst = n.id.valid_inst;
    id_ex.decoded = n.id.decoded;
    id_ex.rega = n.id.read_value_a;
    id_ex.regb = n.id.read_value_b;

    if_id.inst.NPC = n.fetch.fetch_NPC;
    if_id.inst.IR = n.fetch.fetch_IR;
    if_id.inst.valid_inst = n.fetch.if_valid_inst_out;
  }

  // Harness ports.
  const mem_request& bus_request() const { return n_.bus; }
  const pipeline_trace_ports& trace_ports() const { return n_.ports; }

  // Observation for tests and tools.
  const nets& settled() const { return n_; }
  uint64_t architectural_register(uint8_t r) const { return id_stage_0.stored_register(r); }

 private:
  // Bus sharing: the memory stage's request when it has one, else a load of the fetch line.
  void settle_bus(nets& n) {
    const uint64_t fetch_address = if_stage_0.fetch_address();
    const mem_stage_bus_request req = mem_stage_0.mem_stage_request(mem_stage_in());
    const bool mem_stage_idle = req.mem_stage_command == BUS_IDLE;
    n.bus = {.mem_command = mem_stage_idle ? BUS_LOAD : req.mem_stage_command,
             .mem_addr = mem_stage_idle ? fetch_address : req.mem_stage_addr,
             .mem_store_data = req.mem_stage_store_data};
    bus_settled_ = true;
  }

  // The IF/ID register's word and valid bit, and the write port from write-back.
  id_stage_inputs id_stage_in(const wb_stage_outputs& wb) const {
    return {.if_id_IR = if_id.inst.IR,
            .if_id_valid_inst = if_id.inst.valid_inst,
            .write_enable = wb.write_enable,
            .write_idx = wb.write_idx,
            .write_data = wb.write_data};
  }

  // The EX/MEM register fields the memory stage reads.
  mem_stage_request_inputs mem_stage_in() const {
    return {.ex_mem_rd_mem = ex_mem.decoded.rd_mem,
            .ex_mem_wr_mem = ex_mem.decoded.wr_mem,
            .ex_mem_alu_result = ex_mem.alu_result,
            .ex_mem_rega = ex_mem.rega};
  }

  static constexpr trace_column column(const pipeline_inst& i) { return {i.IR, i.NPC, i.valid_inst}; }

  if_stage if_stage_0;
  id_stage id_stage_0;
  ex_stage ex_stage_0;
  mem_stage mem_stage_0;
  wb_stage wb_stage_0;

  if_id_register if_id;
  id_ex_register id_ex;
  ex_mem_register ex_mem;
  mem_wb_register mem_wb;

  nets n_{};
  // The bus request in n_ is the one of the registers as they are: it depends
  // on nothing else, so it is settled once between two rising edges.
  bool bus_settled_ = false;
};

}  // namespace coresim::base
