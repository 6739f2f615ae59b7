// Load/store queue: a circular queue of LSQ_entry that holds every load and
// store in program order from dispatch until memory has done it. Entries are
// allocated at the tail from the two dispatch lanes, take their address and
// store data from the execute lanes, are committed by the retire lanes, and
// leave at the head one at a time: a store when memory accepts it (only once
// committed), a load when its data returns (as soon as its address is known).
// No forwarding and no address comparison between entries.
//
// The queue is evaluated in two steps, in the order the top level needs:
//   head side  (reset, squash, retire lanes, memory reply): the bus request,
//              which depends on registers and the squash/retire lane 1 only,
//              and the status outputs and the load result;
//   lane side  (dispatch and execute lanes), which depend on those outputs
//              through the front-end stall and the load result in lane 2.
// rising_edge() takes both.
#pragma once
#include <array>
#include <bit>
#include <cstdint>

#include "bus/memory_bus.h"
#include "core/sys_defs.h"
#include "sim/bits.h"

namespace coresim::ooo {

// The two execute lanes, read in place from the execute stage's outputs.
// They matter only outside a squash and a reset: in those cycles no entry can
// capture (each is cleared, or committed and so closed), so whatever the
// lanes carry then changes nothing.
struct LSQ_exec_lanes {
  const ex_mem_lane& exec_1;
  const ex_mem_lane& exec_2;
};

// ------------------------------------------------------------------ entry
// The lanes every queue entry sees unchanged. The dispatch tags are already
// cut to the queue's width; the execute lanes are read in place, their tags
// cut where an entry compares them; the retire
// tags keep all 8 bits so that an idle retire slot (NO_TAG) is told apart
// from the tag of the last reorder-buffer entry.
struct LSQ_entry_lanes {
  rob_tag commit_tag_1 = NO_TAG;
  rob_tag commit_tag_2 = NO_TAG;
  rob_tag lane_tag_1 = 0;
  bool lane_rd_mem_1 = false;
  rob_tag lane_tag_2 = 0;
  bool lane_rd_mem_2 = false;
  const LSQ_exec_lanes& exec;
};

// One entry's own inputs: the clear and write enables the queue drives.
struct LSQ_entry_inputs {
  bool reset = false;
  bool clear = false;
  bool write_1 = false;
  bool write_2 = false;
  const LSQ_entry_lanes& shared;
};

// One memory instruction. Knows nothing of head, tail, program order or
// memory: the queue drives its clear and write enables.
template <core_config C>
class LSQ_entry {
 public:
  // The queue's tags: 8 bits, or 5 in the builds with 5-bit completion tags.
  static constexpr rob_tag tag_mask = static_cast<rob_tag>(mask(C.completion_tag_bits));

  // The registers; default values are the reset values.
  struct registers {
    bool valid = false;
    bool read = false;  // 1 = load
    bool complete = false;
    bool ROB_head_met = false;  // committed
    rob_tag stored_tag = 0;
    uint64_t stored_address = 0;
    uint64_t stored_value = 0;
    uint64_t stored_NPC = 0;  // the instruction's next PC, captured with the address

    bool operator==(const registers&) const = default;
  };

  // Outputs.
  bool valid() const { return r_.valid; }
  bool read() const { return r_.read; }
  bool ready() const { return r_.complete && (r_.read || r_.ROB_head_met); }
  rob_tag stored_tag() const { return r_.stored_tag; }
  uint64_t stored_address() const { return r_.stored_address; }
  uint64_t stored_value() const { return r_.stored_value; }
  uint64_t stored_NPC() const { return r_.stored_NPC; }

  const registers& state() const { return r_; }
  // Sets every register at once: for hand-built states in test fixtures.
  void set_state(const registers& r) { r_ = r; }

  static bool commit_match(rob_tag commit_tag, rob_tag tag_next) {
    return commit_tag != NO_TAG && static_cast<rob_tag>(commit_tag & tag_mask) == tag_next;
  }

  void rising_edge(const LSQ_entry_inputs& in) {
    if (in.reset) {
      r_ = {};
      return;
    }
    // An empty entry that is not written stays empty with every value held.
    if (!r_.valid && !in.write_1 && !in.write_2) return;
    const LSQ_entry_lanes& l = in.shared;

    const rob_tag tag_next = in.write_1 ? l.lane_tag_1 : in.write_2 ? l.lane_tag_2 : r_.stored_tag;
    const bool read_next = in.write_1 ? l.lane_rd_mem_1 : in.write_2 ? l.lane_rd_mem_2 : r_.read;
    const bool valid_next = !in.clear && (in.write_1 || in.write_2 || r_.valid);

    // A committed entry captures nothing: it outlives its reorder-buffer
    // entry, whose tag a younger instruction may carry by now.
    const bool open = valid_next && !r_.ROB_head_met;
    const ex_mem_lane& exec_1 = l.exec.exec_1;
    const ex_mem_lane& exec_2 = l.exec.exec_2;
    const bool capture_1 = exec_1.valid && open && static_cast<rob_tag>(exec_1.tag & tag_mask) == tag_next;
    const bool capture_2 = exec_2.valid && open && static_cast<rob_tag>(exec_2.tag & tag_mask) == tag_next;
    const ex_mem_lane* captured = capture_1 ? &exec_1 : capture_2 ? &exec_2 : nullptr;

    const bool complete_next = captured != nullptr || (valid_next && r_.complete);
    const bool committed = commit_match(l.commit_tag_1, tag_next) || commit_match(l.commit_tag_2, tag_next);
    const bool met_next = valid_next && complete_next && (committed || r_.ROB_head_met);

    r_.valid = valid_next;
    r_.read = read_next;
    r_.stored_tag = tag_next;
    r_.complete = complete_next;
    r_.ROB_head_met = met_next;
    if (captured != nullptr) {
      r_.stored_address = captured->address;
      r_.stored_value = captured->data;
      r_.stored_NPC = captured->NPC;
    }
  }

  // The same edge in parts, for a queue that drives only the entries that
  // change and finds the entry each lane names instead of every entry
  // comparing its tag. A valid entry that is neither written nor cleared
  // (the held entry: every entry but the head and the tail's in most
  // cycles) keeps its tag and kind and changes only by a capture and a
  // commit: the address from the execute lane that names it (lane 1 before
  // lane 2, at most one per edge), then the commit by a retire lane that
  // names it, which needs the entry complete after this edge's capture.
  void take_address(const ex_mem_lane& lane) {
    if (r_.ROB_head_met) return;  // committed: captures nothing
    r_.complete = true;
    r_.stored_address = lane.address;
    r_.stored_value = lane.data;
    r_.stored_NPC = lane.NPC;
  }
  void take_commit() { r_.ROB_head_met = r_.complete; }

  // An entry that a dispatch lane writes takes the lane's tag (cut to the
  // queue's width) and kind, then is a held entry with its new tag.
  void take_dispatch(rob_tag t, bool rd_mem) {
    r_.valid = true;
    r_.read = rd_mem;
    r_.stored_tag = t;
  }

  // The head entry leaving the queue (cleared), after take_dispatch if a
  // lane writes it too: it empties, its tag, kind and values held.
  void rising_edge_leaving() {
    if (!r_.valid) return;
    r_.valid = false;
    r_.complete = false;
    r_.ROB_head_met = false;
  }

 private:
  registers r_{};
};

// ------------------------------------------------------------------ queue
// The queue's ports, the same for every queue size.

// Head side: what the bus request, the status outputs and the load result need.
struct LSQ_head_inputs {
  bool reset = false;
  bool lsq_squash = false;
  std::array<lsq_retire_lane, 2> retire{};
  mem_reply mem{};

  bool operator==(const LSQ_head_inputs&) const = default;
};
// Lane side: dispatch (valid already gated by the front-end stall). The
// execute lanes come beside it, read in place (LSQ_exec_lanes).
struct LSQ_lane_inputs {
  std::array<lsq_dispatch_lane, 2> dispatch{};

  bool operator==(const LSQ_lane_inputs&) const = default;
};
struct LSQ_inputs {
  LSQ_head_inputs head{};
  LSQ_lane_inputs lane{};

  bool operator==(const LSQ_inputs&) const = default;
};

// The head entry's request on the memory bus, and whether the head may go
// to memory at all (request_allowed), which the status outputs and the edge
// read too.
struct LSQ_request {
  uint8_t lsq_mem_command = BUS_IDLE;
  uint64_t lsq_mem_addr = 0;
  uint64_t lsq_mem_data = 0;
  bool request_allowed = false;

  bool operator==(const LSQ_request&) const = default;
};
struct LSQ_outputs {
  bool lsq_full = false;
  bool lsq_empty = true;
  bool lsq_fetch_stall = false;
  lsq_load_result load_result{};

  bool operator==(const LSQ_outputs&) const = default;
};

template <core_config C>
class LSQ {
 public:
  static constexpr unsigned N = C.lsq_entries;
  static_assert(N >= 4 && (N & (N - 1)) == 0, "the queue's pointers wrap at a power of two");
  static constexpr rob_tag tag_mask = LSQ_entry<C>::tag_mask;
  using entry = LSQ_entry<C>;

  // ------------------------------------------------------- head side
  // The head may go to memory: a ready entry, held back in a squash cycle in
  // which it is the instruction retiring in slot 1.
  bool request_allowed(const LSQ_head_inputs& in) const {
    const entry& h = LSQENTRIES[LSQ_head];
    if (!h.ready()) return false;  // the usual case: no retire compare
    const rob_tag t1 = in.retire[0].tag;
    const bool head_retiring = t1 != NO_TAG && static_cast<rob_tag>(t1 & tag_mask) == h.stored_tag();
    return !(in.lsq_squash && head_retiring);
  }

  // From the registers, the squash and retire lane 1 only: never the memory's reply.
  LSQ_request lsq_mem_request(const LSQ_head_inputs& in) const {
    const entry& h = LSQENTRIES[LSQ_head];
    const bool allowed = request_allowed(in);
    uint8_t command = BUS_IDLE;
    if (mem_waiting_tag == 0 && allowed) command = h.read() ? BUS_LOAD : BUS_STORE;
    return {command, h.stored_address(), h.stored_value(), allowed};
  }

  LSQ_outputs outputs(const LSQ_head_inputs& in) const { return outputs(in, lsq_mem_request(in)); }
  // The same, from this cycle's request (formed from the same inputs): the
  // form the core runs.
  LSQ_outputs outputs(const LSQ_head_inputs& in, const LSQ_request& req) const {
    const entry& h = LSQENTRIES[LSQ_head];
    // An empty queue (its head entry invalid, so not ready) is neither full
    // nor stalls fetch, and returns no load: it settles to the idle outputs,
    // whatever its inputs. The load result's tag, value and next PC are
    // don't-care while it is not valid, so they are 0 here.
    if (!h.valid()) return {};
    const bool allowed = req.request_allowed;
    const bool returns = allowed && load_returns(in.mem);
    const bool read = h.read();
    // The value is don't-care while the result is not valid: the entry's
    // own, so that outputs of a head that may not go to memory follow from
    // the registers alone.
    return {// The head is one or two entries after the tail.
            .lsq_full = wrap(LSQ_head - LSQ_tail - 1) < 2,
            .lsq_empty = false,
            // A load stalls fetch until its data returns, a store until
            // memory accepts it.
            .lsq_fetch_stall = allowed && (read ? !returns : in.mem.mem_response == 0),
            .load_result = {.valid = returns,
                            .tag = h.stored_tag(),
                            .value = returns ? in.mem.mem_load_data : h.stored_value(),
                            .NPC = h.stored_NPC()}};
  }

  // The queue holds no entry (its head entry is invalid).
  bool empty() const { return !LSQENTRIES[LSQ_head].valid(); }

  // Outside a squash cycle (in which a ready head is held back) the
  // request follows from the registers alone. When it is idle, so do the
  // outputs, but for a load that returns: either the head is not ready (an
  // empty queue's head is not), which no input changes, giving no fetch
  // stall and no load result; or its load waits for its data, stalling
  // fetch, until memory returns its tag. So once it has settled an idle
  // request, the top level keeps the request and outputs while the queue
  // holds (held()), settling again in a squash cycle and, the outputs, in
  // the cycle a load returns (load_returns()).
  static bool keeps_settled(const LSQ_request& req) { return req.lsq_mem_command == BUS_IDLE; }
  bool load_returns(const mem_reply& m) const {
    return mem_waiting_tag != 0 && m.mem_load_tag == mem_waiting_tag;
  }
  // At the last rising edge, if the request was idle before it, every
  // register that the request and the outputs read held: the head entry,
  // the head and tail pointers and mem_waiting_tag. Not a register of the
  // queue.
  bool held() const { return held_; }

  // ------------------------------------------------------- clocked
  // Every entry takes its next value from its own inputs.
  void rising_edge(const LSQ_inputs& in, const LSQ_exec_lanes& x) {
    held_ = false;
    if (in.head.reset) return reset_all();
    const queue_nets q = queue_side(in, request_allowed(in.head));
    const LSQ_entry_lanes shared = fan_out(in, x);
    for (unsigned k = 0; k < N; ++k) clock(static_cast<uint8_t>(k), q, in.head, shared);
    advance(q, in);
  }

  // The same edge, clocking only the entries that can change: the occupied
  // ones from the head to the tail, which are the only valid ones, and the
  // two after the tail, which an allocation may write. Every other entry is
  // empty, not written and not cleared, so its edge would change nothing.
  void rising_edge_occupied(const LSQ_inputs& in, const LSQ_exec_lanes& x) {
    held_ = false;
    if (in.head.reset) return reset_all();
    const queue_nets q = queue_side(in, request_allowed(in.head));
    const LSQ_entry_lanes shared = fan_out(in, x);
    clock_occupied(q, in.head, shared);
    advance(q, in);
  }

  // The same edge again, clocking only the entries that do change. A valid
  // entry that is not written and not cleared changes only when an execute
  // lane carries its tag (the address arrives) or a retire lane does (it is
  // committed); an empty one only when it is written. So outside a squash,
  // which may clear any occupied entry and is clocked as above, the entries
  // to clock are the (at most two) written, the head leaving, and those that
  // the two execute and two retire tags name, found through entry_of_tag
  // instead of every entry comparing its tag with four lanes. An entry named
  // wrongly (a stale or reused tag) is clocked to the value it holds: its
  // compares fail as in the plain edge. An empty queue that nothing enters
  // clocks no entry at all. The core runs this form, with the request it
  // settled from the same inputs; it alone tells held().
  void rising_edge_changing(const LSQ_inputs& in, const LSQ_exec_lanes& x) {
    rising_edge_changing(in, x, lsq_mem_request(in.head));
  }
  void rising_edge_changing(const LSQ_inputs& in, const LSQ_exec_lanes& x, const LSQ_request& req) {
    const LSQ_head_inputs& hd = in.head;
    const auto& d = in.lane.dispatch;
    const entry& h = LSQENTRIES[LSQ_head];
    // An empty queue (its head entry, and so every entry, invalid: an
    // invalid entry is neither complete nor committed) that neither a
    // dispatch lane enters nor a squash or reset empties keeps every
    // register.
    if (!h.valid() && !hd.lsq_squash && !hd.reset && !is_mem(d[0]) && !is_mem(d[1])) {
      held_ = true;
      return;
    }
    held_ = false;  // stays so in a squash or reset
    rising_edge_changing_body(in, x, req);
  }

 private:
  void rising_edge_changing_body(const LSQ_inputs& in, const LSQ_exec_lanes& x, const LSQ_request& req) {
    const LSQ_head_inputs& hd = in.head;
    const auto& d = in.lane.dispatch;
    const entry& h = LSQENTRIES[LSQ_head];
    if (hd.reset) return reset_all();
    const bool mem_1 = is_mem(d[0]);
    const bool mem_2 = is_mem(d[1]);
    const bool allowed = req.request_allowed;
    if (hd.lsq_squash) {
      const queue_nets q = queue_side(in, allowed);
      // The core dispatches nothing in a squash cycle; a lane that does
      // takes the occupied entries' full edges.
      if (mem_1 || mem_2)
        clock_occupied(q, hd, fan_out(in, x));
      else
        squash_occupied(q);
      return advance(q, in);
    }
    // Outside a squash the entries that change are the written ones, the
    // head when it leaves and those a lane names: the entry's edge in parts
    // (take_dispatch, take_address, take_commit, rising_edge_leaving).

    // Head side: the head leaves when memory accepts its store or returns
    // its load; mem_waiting_tag loads in the request cycle of a load.
    const mem_reply& m = hd.mem;
    const bool returns = allowed && load_returns(m);
    const bool head_advance = returns || (allowed && !h.read() && m.mem_response != 0);
    uint8_t next_waiting = mem_waiting_tag;
    if (returns)
      next_waiting = 0;
    else if (allowed && mem_waiting_tag == 0 && h.read())
      next_waiting = static_cast<uint8_t>(m.mem_response & 0xf);
    const uint8_t next_clear_tail = clear_tail_next(head_advance);

    // Tail side: the dispatch lanes write the entries after the tail. The
    // held entry's halves below then do what the full edge does with the
    // write enables: a written entry keeps its complete and committed bits
    // (0 in an empty entry) and compares the lanes with its new tag.
    const uint8_t tail_plus_1 = wrap(LSQ_tail + 1);
    const uint8_t tail_plus_2 = wrap(LSQ_tail + 2);
    // held(): under an idle request mem_waiting_tag loads only when the
    // head leaves, so only that, a dispatch (the tail moves) or a lane
    // naming the head changes what the request and outputs read.
    held_ = !(mem_1 | mem_2 | head_advance);
    if (mem_1) {
      LSQENTRIES[tail_plus_1].take_dispatch(static_cast<rob_tag>(d[0].tag & tag_mask), d[0].rd_mem);
      entry_of_tag[d[0].tag & tag_mask] = tail_plus_1;
    }
    if (mem_2) {
      const uint8_t k = mem_1 ? tail_plus_2 : tail_plus_1;
      LSQENTRIES[k].take_dispatch(static_cast<rob_tag>(d[1].tag & tag_mask), d[1].rd_mem);
      entry_of_tag[d[1].tag & tag_mask] = k;
    }

    // Then every valid entry but the head leaving, the written ones among
    // them, as a held entry: the address from the execute lane that names it
    // (lane 1 before lane 2), then the commit by a retire lane that names it.
    // The head leaving empties last, written or not.
    const entry_mask skip = head_advance ? bit(LSQ_head) : 0;
    const entry_mask head = bit(LSQ_head);
    entry_mask taken = 0;
    if (x.exec_1.valid) {
      taken = named(x.exec_1.tag) & ~skip;
      if (taken != 0) {
        LSQENTRIES[std::countr_zero(taken)].take_address(x.exec_1);
        held_ = held_ && taken != head;
      }
    }
    if (x.exec_2.valid) {
      const entry_mask k = named(x.exec_2.tag) & ~skip & ~taken;
      if (k != 0) {
        LSQENTRIES[std::countr_zero(k)].take_address(x.exec_2);
        held_ = held_ && k != head;
      }
    }
    for (const lsq_retire_lane& r : hd.retire) {
      if (r.tag == NO_TAG) continue;
      const entry_mask k = named(r.tag) & ~skip;
      if (k != 0) {
        LSQENTRIES[std::countr_zero(k)].take_commit();
        held_ = held_ && k != head;
      }
    }
    if (head_advance) {
      LSQENTRIES[LSQ_head].rising_edge_leaving();
      LSQ_head = wrap(LSQ_head + 1);
    }
    LSQ_tail = wrap(LSQ_tail + mem_1 + mem_2);
    clear_tail = next_clear_tail;
    mem_waiting_tag = next_waiting;
  }

 public:
  // Observation for tests.
  const entry& entry_at(unsigned k) const { return LSQENTRIES[k]; }
  // Sets entry k's registers: for hand-built states in test fixtures.
  void set_entry(unsigned k, const typename entry::registers& r) {
    LSQENTRIES[k].set_state(r);
    entry_of_tag[r.stored_tag & tag_mask] = static_cast<uint8_t>(k);
  }
  struct pointers {
    uint8_t LSQ_head = 1, LSQ_tail = 0, clear_tail = 0, mem_waiting_tag = 0;
    bool operator==(const pointers&) const = default;
  };
  pointers state() const { return {LSQ_head, LSQ_tail, clear_tail, mem_waiting_tag}; }
  void set_state(const pointers& p) {
    LSQ_head = wrap(p.LSQ_head);
    LSQ_tail = wrap(p.LSQ_tail);
    clear_tail = wrap(p.clear_tail);
    mem_waiting_tag = static_cast<uint8_t>(p.mem_waiting_tag & 0xf);
  }

 private:
  static_assert(N <= 64, "one bit per entry in a 64-bit mask");
  using entry_mask = uint64_t;
  static constexpr entry_mask bit(unsigned k) { return entry_mask{1} << k; }
  static constexpr uint8_t wrap(unsigned k) { return static_cast<uint8_t>(k & (N - 1)); }
  static constexpr uint8_t NONE = N;  // no entry's index

  static bool is_mem(const lsq_dispatch_lane& d) { return d.valid && (d.rd_mem || d.wr_mem); }

  // The queue's own nets of the edge, from its registers and the inputs.
  struct queue_nets {
    bool head_advance;
    bool lane_is_mem_1, lane_is_mem_2;
    uint8_t tail_plus_1, tail_plus_2;
    uint8_t write_at_1, write_at_2;  // the entry each dispatch lane writes; NONE for none
    uint8_t next_head, next_tail, next_clear_tail, squash_tail, next_waiting;
  };

  // `allowed`: request_allowed(in.head).
  queue_nets queue_side(const LSQ_inputs& in, bool allowed) const {
    const LSQ_head_inputs& hd = in.head;
    const entry& h = LSQENTRIES[LSQ_head];
    const bool returns = allowed && load_returns(hd.mem);
    const bool store_accepted = !h.read() && allowed && hd.mem.mem_response != 0;
    queue_nets q;
    q.head_advance = store_accepted || returns;
    q.next_head = q.head_advance ? wrap(LSQ_head + 1) : LSQ_head;

    const auto& d = in.lane.dispatch;
    q.lane_is_mem_1 = is_mem(d[0]);
    q.lane_is_mem_2 = is_mem(d[1]);
    q.tail_plus_1 = wrap(LSQ_tail + 1);
    q.tail_plus_2 = wrap(LSQ_tail + 2);
    q.write_at_1 = q.lane_is_mem_1 ? q.tail_plus_1 : NONE;
    q.write_at_2 = !q.lane_is_mem_2 ? NONE : q.lane_is_mem_1 ? q.tail_plus_2 : q.tail_plus_1;
    q.next_tail = wrap(LSQ_tail + q.lane_is_mem_1 + q.lane_is_mem_2);
    q.next_clear_tail = clear_tail_next(q.head_advance);

    // A squash keeps exactly the committed stores. They lie together from the
    // head, and the tail goes back to the last of them: the tail alone cannot
    // know that, as clear_tail lags behind when two stores commit in a cycle.
    q.squash_tail = 0;
    if (hd.lsq_squash) {
      unsigned kept = 0;
      while (kept < N) {
        const uint8_t k = wrap(q.next_head + kept);
        const entry& e = LSQENTRIES[k];
        if (!e.valid() || e.read() || !e.ready() || (k == LSQ_head && q.head_advance)) break;
        ++kept;
      }
      q.squash_tail = wrap(q.next_head + kept - 1);
    }

    // Load enable of mem_waiting_tag in the request cycle; cleared in the return
    // cycle and at a squash, which drops every load (a load accepted in the
    // squash cycle is dropped too: its return belongs to nobody).
    q.next_waiting = mem_waiting_tag;
    if (hd.lsq_squash || returns)
      q.next_waiting = 0;
    else if (h.read() && allowed && mem_waiting_tag == 0)
      q.next_waiting = static_cast<uint8_t>(hd.mem.mem_response & 0xf);
    return q;
  }

  // Entry k's edge, with the clear and write enables the queue drives.
  void clock(uint8_t k, const queue_nets& q, const LSQ_head_inputs& hd, const LSQ_entry_lanes& shared) {
    entry& e = LSQENTRIES[k];
    const bool write_1 = k == q.write_at_1;
    const bool write_2 = k == q.write_at_2;
    const bool clear = (k == LSQ_head && q.head_advance) || (hd.lsq_squash && (!e.ready() || e.read()));
    e.rising_edge({.clear = clear, .write_1 = write_1, .write_2 = write_2, .shared = shared});
  }

  // The entry that tag t names, if it holds t and is valid: the one entry
  // whose compares with a lane carrying t may match. Entries written at
  // this edge are clocked whatever they held.
  entry_mask named(rob_tag t) const {
    const rob_tag cut = static_cast<rob_tag>(t & tag_mask);
    const uint8_t k = entry_of_tag[cut];
    const entry& e = LSQENTRIES[k];
    return e.valid() && e.stored_tag() == cut ? bit(k) : 0;
  }

  // A squash that no lane writes into: every occupied entry empties but
  // the committed stores (ready, not loads), the head leaving excepted. A
  // kept store is committed, so it captures nothing and keeps every
  // register; the entries after the tail are empty and stay so.
  void squash_occupied(const queue_nets& q) {
    if (!LSQENTRIES[LSQ_head].valid()) return;
    const unsigned occupied = wrap(LSQ_tail - LSQ_head) + 1u;
    for (unsigned i = 0; i < occupied; ++i) {
      const uint8_t k = wrap(LSQ_head + i);
      entry& e = LSQENTRIES[k];
      if ((k == LSQ_head && q.head_advance) || !e.ready() || e.read()) e.rising_edge_leaving();
    }
  }

  void clock_occupied(const queue_nets& q, const LSQ_head_inputs& hd, const LSQ_entry_lanes& shared) {
    const unsigned occupied = LSQENTRIES[LSQ_head].valid() ? wrap(LSQ_tail - LSQ_head) + 1u : 0u;
    const unsigned count = occupied + 2 < N ? occupied + 2 : N;
    for (unsigned i = 0; i < count; ++i) clock(wrap(LSQ_head + i), q, hd, shared);
  }

  // The pointers take their next values; entry_of_tag notes the entries
  // written at this edge.
  void advance(const queue_nets& q, const LSQ_inputs& in) {
    const auto& d = in.lane.dispatch;
    if (q.lane_is_mem_1) entry_of_tag[d[0].tag & tag_mask] = q.write_at_1;
    if (q.lane_is_mem_2) entry_of_tag[d[1].tag & tag_mask] = q.write_at_2;
    const bool squash = in.head.lsq_squash;
    LSQ_head = q.next_head;
    LSQ_tail = squash ? q.squash_tail : q.next_tail;
    clear_tail = squash ? q.squash_tail : q.next_clear_tail;
    mem_waiting_tag = q.next_waiting;
  }

  void reset_all() {
    static constexpr ex_mem_lane no_lane{};
    static constexpr LSQ_exec_lanes no_lanes{no_lane, no_lane};
    const LSQ_entry_lanes idle{.exec = no_lanes};
    for (entry& e : LSQENTRIES) e.rising_edge({.reset = true, .shared = idle});
    entry_of_tag = {};
    LSQ_head = 1;
    LSQ_tail = 0;
    clear_tail = 0;
    mem_waiting_tag = 0;
  }

  // clear_tail walks over committed stores in program order and follows the
  // head while it rests on an entry the squash does not keep.
  uint8_t clear_tail_next(bool head_advance) const {
    const entry& after = LSQENTRIES[wrap(clear_tail + 1)];
    const entry& at = LSQENTRIES[clear_tail];
    const bool takes_store = after.ready() && !after.read();
    const bool follows = !at.valid() || at.read();
    return (takes_store || (follows && head_advance)) ? wrap(clear_tail + 1) : clear_tail;
  }

  static LSQ_entry_lanes fan_out(const LSQ_inputs& in, const LSQ_exec_lanes& x) {
    const auto& d = in.lane.dispatch;
    return {.commit_tag_1 = in.head.retire[0].tag,
            .commit_tag_2 = in.head.retire[1].tag,
            .lane_tag_1 = static_cast<rob_tag>(d[0].tag & tag_mask),
            .lane_rd_mem_1 = d[0].rd_mem,
            .lane_tag_2 = static_cast<rob_tag>(d[1].tag & tag_mask),
            .lane_rd_mem_2 = d[1].rd_mem,
            .exec = x};
  }

  std::array<entry, N> LSQENTRIES{};
  // Not a register of the queue: for each tag, the entry last written with
  // it, standing in for every entry comparing its tag with a lane's. Valid
  // entries that can still take an address or a commit hold distinct tags
  // (their reorder-buffer entries are in flight), so each such entry is the
  // one its tag names here.
  std::array<uint8_t, (1u << C.completion_tag_bits)> entry_of_tag{};
  uint8_t LSQ_head = 1;
  uint8_t LSQ_tail = 0;
  uint8_t clear_tail = 0;
  uint8_t mem_waiting_tag = 0;
  bool held_ = false;  // see held()
};

}  // namespace coresim::ooo
