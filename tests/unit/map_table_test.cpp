// Rename map, driven from decoded instruction words: pair forwarding, two
// renames of one register, retirement clearing, the ready bit, reset/flush,
// and a slot that does not dispatch beside one that does. Then the earlier
// read-port forms against the current one on the same inputs.
//
// Words assembled with alpha-linux-gnu-as, disassembly beside each
// (t0-t4 = registers 1-5, zero = 31).
#include "core/map_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "core/id_stage.h"

using namespace coresim::ooo;

namespace {

// clang-format off
constexpr uint32_t ADDQ_1_2_3 = 0x40220403;  // addq t0,t1,t2   reads 1,2  writes 3
constexpr uint32_t SUBQ_1_2_3 = 0x40220523;  // subq t0,t1,t2   reads 1,2  writes 3
constexpr uint32_t ADDQ_3_3_4 = 0x40630404;  // addq t2,t2,t3   reads 3,3  writes 4
constexpr uint32_t ADDQ_3_1_3 = 0x40610403;  // addq t2,t0,t2   reads 3,1  writes 3
constexpr uint32_t ADDQ_4_3_5 = 0x40830405;  // addq t3,t2,t4   reads 4,3  writes 5
constexpr uint32_t MULQ_3_4_3 = 0x4c640403;  // mulq t2,t3,t2   reads 3,4  writes 3
constexpr uint32_t LDAH_3 = 0x24620010;      // ldah t2,16(t1)  unsupported, field names 3
// clang-format on
constexpr uint32_t ADDQ_5_31_31 = 0x40bf041f;  // addq t4,zero,zero  writes nothing
constexpr uint32_t ADDQ_31_31_6 = 0x43ff0406;  // addq zero,zero,t5  reads 31,31

constexpr rob_tag R = TAG_READY_BIT;

// One cycle's inputs of the map under the names of the nets, and the ports
// driven with them: the mt_ registers as the index fields of two decoded
// slots, the retiring tags in two retire slots and the completing ones on
// two buses, each with the rest of its fields set apart from the tag, so
// that a read of the wrong field shows.
struct map_cycle {
  bool reset = false;
  uint8_t mt_inst1_rega = 0, mt_inst1_regb = 0, mt_inst1_dest = 0;
  uint8_t mt_inst2_rega = 0, mt_inst2_regb = 0, mt_inst2_dest = 0;
  rob_tag dispatch_tag_1 = NO_TAG, dispatch_tag_2 = NO_TAG;
  bool dispatch_valid_1 = false, dispatch_valid_2 = false;
  rob_tag retire_tag_1 = NO_TAG, retire_tag_2 = NO_TAG;
  rob_tag cdb_tag_1 = NO_TAG, cdb_tag_2 = NO_TAG;
};

struct map_ports {
  map_table_inputs in;
  rob_tag dispatch_tag_1, dispatch_tag_2;
  bool dispatch_valid_1, dispatch_valid_2;
  decoded_inst mt_inst1, mt_inst2;
  rob_retire_slot retire_1, retire_2;
  cdb_packet cdb_1, cdb_2;

  explicit map_ports(const map_cycle& c)
      : in{.reset = c.reset},
        dispatch_tag_1{c.dispatch_tag_1},
        dispatch_tag_2{c.dispatch_tag_2},
        dispatch_valid_1{c.dispatch_valid_1},
        dispatch_valid_2{c.dispatch_valid_2},
        mt_inst1{.dest_reg_idx = c.mt_inst1_dest,
                 .rega_idx = c.mt_inst1_rega,
                 .regb_idx = c.mt_inst1_regb,
                 .valid_inst = !c.dispatch_valid_1},
        mt_inst2{.dest_reg_idx = c.mt_inst2_dest,
                 .rega_idx = c.mt_inst2_rega,
                 .regb_idx = c.mt_inst2_regb,
                 .valid_inst = !c.dispatch_valid_2},
        retire_1{.retire_reg = c.mt_inst2_dest, .retire_tag = c.retire_tag_1},
        retire_2{.retire_reg = c.mt_inst1_dest, .retire_tag = c.retire_tag_2},
        cdb_1{.tag = c.cdb_tag_1, .value = c.retire_tag_2},
        cdb_2{.tag = c.cdb_tag_2, .value = c.retire_tag_1} {}
  map_table_reads reads() const {
    return {.mt_inst1 = mt_inst1,
            .mt_inst2 = mt_inst2,
            .retire_1 = retire_1,
            .retire_2 = retire_2,
            .cdb_1 = cdb_1,
            .cdb_2 = cdb_2,
            .dispatch_tag_1 = dispatch_tag_1,
            .dispatch_tag_2 = dispatch_tag_2,
            .dispatch_valid_1 = dispatch_valid_1,
            .dispatch_valid_2 = dispatch_valid_2};
  }
};

template <class M>
map_table_outputs outputs(const M& mt, const map_cycle& c) {
  const map_ports p(c);
  return mt.outputs(p.in, p.reads());
}
template <class M>
void rising_edge(M& mt, const map_cycle& c) {
  const map_ports p(c);
  mt.rising_edge(p.in, p.reads());
}
template <class M>
void rising_edge_by_tag(M& mt, const map_cycle& c) {
  const map_ports p(c);
  mt.rising_edge_by_tag(p.in, p.reads());
}

// The decode stage feeding the rename map, with the reorder buffer's offer of
// tags: the entry after the tail for the first dispatching slot, the one
// after that for slot 2 when both dispatch.
template <core_config C>
struct rename_bench {
  map_table<C> mt;
  map_cycle in;  // the cycle being set up

  rename_bench() { reset_cycle(); }

  void reset_cycle() {
    in = {};
    in.reset = true;
    rising_edge(mt, in);
    in = {};
  }

  // The pair in the mt_ registers this cycle, dispatched where valid.
  void pair(uint32_t ir1, bool fetch_valid_1, uint32_t ir2, bool fetch_valid_2, rob_tag next_free) {
    fetch_slot s1, s2;
    s1.IR = ir1;
    s1.fetch_valid = fetch_valid_1;
    s2.IR = ir2;
    s2.fetch_valid = fetch_valid_2;
    const decoded_inst d1 = id_stage::decoded(s1);
    const decoded_inst d2 = id_stage::decoded(s2);
    in.mt_inst1_rega = d1.rega_idx;
    in.mt_inst1_regb = d1.regb_idx;
    in.mt_inst1_dest = d1.dest_reg_idx;
    in.mt_inst2_rega = d2.rega_idx;
    in.mt_inst2_regb = d2.regb_idx;
    in.mt_inst2_dest = d2.dest_reg_idx;
    in.dispatch_valid_1 = d1.valid_inst;
    in.dispatch_valid_2 = d2.valid_inst;
    const bool any = in.dispatch_valid_1 || in.dispatch_valid_2;
    const bool both = in.dispatch_valid_1 && in.dispatch_valid_2;
    in.dispatch_tag_1 = any ? next_free : NO_TAG;
    in.dispatch_tag_2 = both ? static_cast<rob_tag>(next_free + 1) : in.dispatch_tag_1;
  }
  void pair(uint32_t ir1, uint32_t ir2, rob_tag next_free) { pair(ir1, true, ir2, true, next_free); }

  map_table_outputs read() const { return outputs(mt, in); }
  void clock() {
    rising_edge(mt, in);
    in = {};
  }

  // Gives register r the tag t with a lone slot-1 rename.
  void rename(uint8_t r, rob_tag t) {
    in = {};
    in.mt_inst1_dest = r;
    in.dispatch_tag_1 = in.dispatch_tag_2 = t;
    in.dispatch_valid_1 = true;
    clock();
  }

  // The stored entry of register r, read through all four ports of an idle
  // cycle (no renames, retirements or completions), which must agree.
  rob_tag stored(uint8_t r) const {
    map_cycle q;
    q.mt_inst1_rega = q.mt_inst1_regb = q.mt_inst2_rega = q.mt_inst2_regb = r;
    q.mt_inst1_dest = q.mt_inst2_dest = 31;
    const map_table_outputs o = outputs(mt, q);
    EXPECT_EQ(o.mt_inst1_tagb, o.mt_inst1_taga);
    EXPECT_EQ(o.mt_inst2_taga, o.mt_inst1_taga);
    EXPECT_EQ(o.mt_inst2_tagb, o.mt_inst1_taga);
    return o.mt_inst1_taga;
  }
};

using bench = rename_bench<reference_config>;

}  // namespace

// ------------------------------------------------------------------ reset

TEST(MapTable, ResetAndFlushClearEveryEntry) {
  bench b;
  for (uint8_t r = 0; r < 32; ++r) EXPECT_EQ(b.stored(r), NO_TAG) << int(r);
  b.rename(3, 0x05);
  b.rename(4, 0x06);
  // A flush cycle (the map's reset input is high) with renames on the inputs.
  b.pair(ADDQ_3_3_4, ADDQ_4_3_5, 0x07);
  b.in.reset = true;
  const map_table_outputs o = b.read();
  EXPECT_EQ(o.mt_inst1_taga, NO_TAG);
  EXPECT_EQ(o.mt_inst1_tagb, NO_TAG);
  EXPECT_EQ(o.mt_inst2_taga, NO_TAG);  // even the pair forwarding
  EXPECT_EQ(o.mt_inst2_tagb, NO_TAG);
  b.clock();
  for (uint8_t r = 0; r < 32; ++r) EXPECT_EQ(b.stored(r), NO_TAG) << int(r);
}

// --------------------------------------------------------- renaming a pair

TEST(MapTable, PairForwardingFromInstructionOne) {
  bench b;
  b.rename(3, 0x20);
  // Instruction 1 writes 3; instruction 2 reads 3 as both sources.
  b.pair(ADDQ_1_2_3, ADDQ_3_3_4, 0x08);
  map_table_outputs o = b.read();
  EXPECT_EQ(o.mt_inst2_taga, 0x08);
  EXPECT_EQ(o.mt_inst2_tagb, 0x08);
  EXPECT_EQ(o.mt_inst1_taga, NO_TAG);  // registers 1 and 2 have no producer
  b.clock();
  EXPECT_EQ(b.stored(3), 0x08);
  EXPECT_EQ(b.stored(4), 0x09);

  // Instruction 1 reads the register instruction 2 renames: the table entry.
  b.pair(ADDQ_4_3_5, ADDQ_1_2_3, 0x0A);
  o = b.read();
  EXPECT_EQ(o.mt_inst1_taga, 0x09);
  EXPECT_EQ(o.mt_inst1_tagb, 0x08);
  b.clock();
  EXPECT_EQ(b.stored(5), 0x0A);
  EXPECT_EQ(b.stored(3), 0x0B);
}

TEST(MapTable, InstructionTwoReadsItsOwnDestinationFromBeforeThePair) {
  bench b;
  b.rename(3, 0x11);
  // Instruction 2 = addq t2,t0,t2 reads and writes 3; instruction 1 does not write 3.
  b.pair(ADDQ_4_3_5, ADDQ_3_1_3, 0x12);
  const map_table_outputs o = b.read();
  EXPECT_EQ(o.mt_inst2_taga, 0x11);  // never dispatch_tag_2 (0x13)
  EXPECT_EQ(o.mt_inst1_tagb, 0x11);
  b.clock();
  EXPECT_EQ(b.stored(3), 0x13);
  EXPECT_EQ(b.stored(5), 0x12);
}

TEST(MapTable, BothSlotsRenameOneRegister) {
  bench b;
  // subq and mulq both write 3; mulq (instruction 2) also reads 3.
  b.pair(SUBQ_1_2_3, MULQ_3_4_3, 0x30);
  EXPECT_EQ(b.read().mt_inst2_taga, 0x30);  // instruction 1's tag
  b.clock();
  EXPECT_EQ(b.stored(3), 0x31);  // the younger wins
}

TEST(MapTable, RegisterThirtyOneNeverRenamesOrForwards) {
  bench b;
  // Instruction 1 writes nothing (destination 31); instruction 2 reads 31.
  b.pair(ADDQ_5_31_31, ADDQ_31_31_6, 0x01);
  const map_table_outputs o = b.read();
  EXPECT_EQ(o.mt_inst2_taga, NO_TAG);
  EXPECT_EQ(o.mt_inst2_tagb, NO_TAG);
  b.clock();
  EXPECT_EQ(b.stored(31), NO_TAG);
  EXPECT_EQ(b.stored(6), 0x02);
  // A rename aimed straight at 31 is dropped too.
  b.rename(31, 0x03);
  EXPECT_EQ(b.stored(31), NO_TAG);
}

// ------------------------------------------- slots that do not dispatch

TEST(MapTable, OnlyDispatchedSlotsRename) {
  // Unsupported word in slot 1 whose field names register 3, a valid
  // instruction in slot 2 that reads 3: the reorder buffer offers one tag on
  // both inputs. Instruction 2 must not receive its own tag as a source, and
  // register 3 must keep its producer.
  {
    bench b;
    b.rename(3, 0x21);
    b.pair(LDAH_3, ADDQ_3_3_4, 0x05);
    ASSERT_EQ(b.in.dispatch_tag_1, 0x05);
    ASSERT_EQ(b.in.dispatch_tag_2, 0x05);
    const map_table_outputs o = b.read();
    EXPECT_EQ(o.mt_inst2_taga, 0x21);
    EXPECT_EQ(o.mt_inst2_tagb, 0x21);
    b.clock();
    EXPECT_EQ(b.stored(3), 0x21);
    EXPECT_EQ(b.stored(4), 0x05);
  }
  // Valid slot 1, unsupported slot 2 naming register 3: 3 keeps its producer.
  {
    bench b;
    b.rename(3, 0x21);
    b.pair(ADDQ_3_3_4, LDAH_3, 0x05);
    EXPECT_EQ(b.read().mt_inst1_taga, 0x21);
    b.clock();
    EXPECT_EQ(b.stored(4), 0x05);
    EXPECT_EQ(b.stored(3), 0x21);
  }
  // Empty slot 1 beside a valid slot 2 (fetch from an odd word): the lone
  // instruction takes the first free tag.
  {
    bench b;
    b.pair(ADDQ_1_2_3, false, ADDQ_3_3_4, true, 0x05);
    EXPECT_EQ(b.read().mt_inst2_taga, NO_TAG);
    b.clock();
    EXPECT_EQ(b.stored(4), 0x05);
    EXPECT_EQ(b.stored(3), NO_TAG);
  }
  // A frontend stall: both slots valid but neither dispatches, and the
  // reorder buffer offers nothing.
  {
    bench b;
    b.pair(ADDQ_1_2_3, ADDQ_3_3_4, 0x05);
    b.in.dispatch_valid_1 = b.in.dispatch_valid_2 = false;
    b.in.dispatch_tag_1 = b.in.dispatch_tag_2 = NO_TAG;
    EXPECT_EQ(b.read().mt_inst2_taga, NO_TAG);
    b.clock();
    EXPECT_EQ(b.stored(3), NO_TAG);
    EXPECT_EQ(b.stored(4), NO_TAG);
  }
}

// ----------------------------------------------------------- retirement

TEST(MapTable, RetirementClearsInTheSameCycle) {
  struct retire_case {
    bool ready;  // the entry's producer has completed
    int slot;    // retire slot carrying the tag
  };
  for (const retire_case c : {retire_case{true, 1}, {true, 2}, {false, 1}, {false, 2}}) {
    SCOPED_TRACE(::testing::Message() << "ready " << c.ready << " slot " << c.slot);
    bench b;
    b.rename(3, 0x0C);
    b.rename(1, 0x0D);  // another register, not retiring
    if (c.ready) {
      b.in.cdb_tag_1 = 0x0C;
      b.clock();
      ASSERT_EQ(b.stored(3), 0x0C | R);
    }
    b.pair(ADDQ_4_3_5, ADDQ_3_1_3, 0x0E);  // both read 3; instruction 2 writes 3
    b.in.dispatch_valid_1 = false;         // only instruction 2 dispatches
    b.in.dispatch_tag_1 = b.in.dispatch_tag_2 = 0x0E;
    (c.slot == 1 ? b.in.retire_tag_1 : b.in.retire_tag_2) = 0x0C;
    const map_table_outputs o = b.read();
    EXPECT_EQ(o.mt_inst1_tagb, NO_TAG);  // read from the register file
    EXPECT_EQ(o.mt_inst2_taga, NO_TAG);
    EXPECT_EQ(o.mt_inst2_tagb, 0x0D);
    b.clock();
    EXPECT_EQ(b.stored(3), 0x0E);  // the rename wins over the clearing
    EXPECT_EQ(b.stored(1), 0x0D);
    // Now the new producer retires with nobody renaming: back to NO_TAG.
    b.in.retire_tag_2 = 0x0E;
    b.clock();
    EXPECT_EQ(b.stored(3), NO_TAG);
  }
}

TEST(MapTable, TwoRetirementsClearTwoRegisters) {
  bench b;
  b.rename(3, 0x01);
  b.rename(4, 0x02);
  b.rename(5, 0x03);
  b.in.retire_tag_1 = 0x01;
  b.in.retire_tag_2 = 0x02;
  b.clock();
  EXPECT_EQ(b.stored(3), NO_TAG);
  EXPECT_EQ(b.stored(4), NO_TAG);
  EXPECT_EQ(b.stored(5), 0x03);
}

TEST(MapTable, RetireTagOfTheLastEntryLeavesEmptyEntriesEmpty) {
  // The low six bits of NO_TAG are those of entry 63.
  bench b;
  b.rename(3, 0x3F);
  b.in.mt_inst1_rega = 4;
  b.in.retire_tag_1 = 0x3F;
  EXPECT_EQ(b.read().mt_inst1_taga, NO_TAG);
  b.clock();
  for (uint8_t r = 0; r < 32; ++r) EXPECT_EQ(b.stored(r), NO_TAG) << int(r);
}

// ----------------------------------------------------------- completion

TEST(MapTable, ReadyBitShowsOneCycleAfterCompletion) {
  for (int bus = 1; bus <= 2; ++bus) {
    SCOPED_TRACE(::testing::Message() << "bus " << bus);
    bench b;
    b.pair(ADDQ_1_2_3, ADDQ_4_3_5, 0x10);  // 3 <- 0x10, 5 <- 0x11
    b.clock();
    b.pair(ADDQ_3_3_4, ADDQ_1_2_3, 0x12);  // reads 3 while 0x10 completes, renames 4 and 3
    (bus == 1 ? b.in.cdb_tag_1 : b.in.cdb_tag_2) = 0x10;
    b.in.dispatch_valid_2 = false;  // keep 3's entry: only slot 1 renames (4)
    b.in.dispatch_tag_2 = b.in.dispatch_tag_1;
    EXPECT_EQ(b.read().mt_inst1_taga, 0x10);  // bit 6 still clear
    b.clock();
    EXPECT_EQ(b.stored(3), 0x10 | R);
    EXPECT_EQ(b.stored(4), 0x12);
    EXPECT_EQ(b.stored(5), 0x11);
    // Broadcast again (a later user of the same entry): stays ready.
    b.in.cdb_tag_1 = 0x10;
    b.clock();
    EXPECT_EQ(b.stored(3), 0x10 | R);
  }
}

TEST(MapTable, CompletionBusCases) {
  bench b;
  b.rename(3, 0x04);
  b.rename(4, 0x05);
  b.rename(5, 0x06);
  // Two buses, two registers; plus a tag no entry holds on nothing else.
  b.in.cdb_tag_1 = 0x04;
  b.in.cdb_tag_2 = 0x05;
  b.clock();
  EXPECT_EQ(b.stored(3), 0x04 | R);
  EXPECT_EQ(b.stored(4), 0x05 | R);
  EXPECT_EQ(b.stored(5), 0x06);
  // Both buses carry one tag; a tag nobody holds changes nothing; NO_TAG
  // entries stay NO_TAG (never 0x7F).
  b.in.cdb_tag_1 = 0x06;
  b.in.cdb_tag_2 = 0x06;
  b.clock();
  EXPECT_EQ(b.stored(5), 0x06 | R);
  b.in.cdb_tag_1 = 0x2A;
  b.clock();
  EXPECT_EQ(b.stored(6), NO_TAG);
  EXPECT_EQ(b.stored(31), NO_TAG);
  // Completion of the old tag in the cycle of a rename: the new tag, not ready.
  b.rename(7, 0x08);
  b.in.cdb_tag_1 = 0x08;
  b.in.mt_inst2_dest = 7;
  b.in.dispatch_tag_1 = b.in.dispatch_tag_2 = 0x09;
  b.in.dispatch_valid_2 = true;
  b.clock();
  EXPECT_EQ(b.stored(7), 0x09);
}

// -------------------------------------------------- the earlier read forms

namespace {

// One cycle on every form, from the same state: register 3 holds 0x05
// (ready or waiting), register 4 holds 0x06.
struct form_case {
  const char* what;
  bool ready;           // 3's producer already completed
  rob_tag retire, cdb;  // this cycle's retire tag (slot 1) and completion tag (bus 2)
  uint8_t inst1_dest, inst2_dest;
  bool inst1_renames;
  // Instruction 1 and instruction 2 reading register 3, per form.
  rob_tag inst1_cur, inst2_cur, inst1_a, inst2_a, inst1_b, inst2_b;
  rob_tag after;  // entry 3 after the edge (the same in every form)
};

template <core_config C>
void run_form_case(const form_case& c, rob_tag& inst1, rob_tag& inst2, rob_tag& after) {
  rename_bench<C> b;
  b.rename(3, 0x05);
  b.rename(4, 0x06);
  if (c.ready) {
    b.in.cdb_tag_1 = 0x05;
    b.clock();
  }
  b.in.mt_inst1_rega = 3;
  b.in.mt_inst1_regb = 4;
  b.in.mt_inst2_rega = 3;
  b.in.mt_inst2_regb = 4;
  b.in.mt_inst1_dest = c.inst1_dest;
  b.in.mt_inst2_dest = c.inst2_dest;
  b.in.dispatch_valid_1 = c.inst1_renames;
  b.in.dispatch_valid_2 = true;
  b.in.dispatch_tag_1 = 0x0A;
  b.in.dispatch_tag_2 = c.inst1_renames ? 0x0B : 0x0A;
  b.in.retire_tag_1 = c.retire;
  b.in.cdb_tag_2 = c.cdb;
  const map_table_outputs o = b.read();
  inst1 = o.mt_inst1_taga;
  inst2 = o.mt_inst2_taga;
  EXPECT_EQ(o.mt_inst1_tagb, 0x06);  // register 4 is untouched in every case
  b.clock();
  after = b.stored(3);
}

constexpr rob_tag N = NO_TAG;
constexpr rob_tag T = 0x05;
constexpr rob_tag TR = 0x05 | R;

const form_case form_cases[] = {
    // clang-format off
    // what                         ready  retire cdb  d1  d2  r1     cur: i1 i2   a: i1  i2   b: i1 i2   after
    {"quiet cycle",                 true,  N,     N,   31, 31, false, TR, TR,      TR, TR,     TR, TR,    TR},
    {"producer retires",            true,  0x05,  N,   31, 31, false, N,  N,       TR, N,      TR, TR,    N},
    {"producer completes",          false, N,     T,   31, 31, false, T,  T,       T,  TR,     T,  T,     TR},
    {"retires, inst 2 renames 3",   true,  0x05,  N,   31, 3,  false, N,  N,       TR, TR,     TR, TR,    0x0A},
    {"completes, inst 2 renames 3", false, N,     T,   31, 3,  false, T,  T,       T,  T,      T,  T,     0x0A},
    {"inst 1 renames 3 (forward)",  true,  0x05,  N,   3,  31, true,  N,  0x0A,    TR, 0x0A,   TR, 0x0A,  0x0A},
    {"inst 1 and 2 rename 3",       false, N,     T,   3,  3,  true,  T,  0x0A,    T,  0x0A,   T,  0x0A,  0x0B},
    // clang-format on
};

}  // namespace

TEST(MapTableForms, EarlierFormsAgainstTheCurrentOne) {
  static_assert(map_table<earlier_a_config>::form == map_form::earlier_a);
  static_assert(map_table<earlier_b_config>::form == map_form::earlier_b);
  for (const form_case& c : form_cases) {
    SCOPED_TRACE(c.what);
    rob_tag i1, i2, after;
    run_form_case<reference_config>(c, i1, i2, after);
    EXPECT_EQ(i1, c.inst1_cur);
    EXPECT_EQ(i2, c.inst2_cur);
    EXPECT_EQ(after, c.after);
    run_form_case<earlier_a_config>(c, i1, i2, after);
    EXPECT_EQ(i1, c.inst1_a);
    EXPECT_EQ(i2, c.inst2_a);
    EXPECT_EQ(after, c.after);
    run_form_case<earlier_b_config>(c, i1, i2, after);
    EXPECT_EQ(i1, c.inst1_b);
    EXPECT_EQ(i2, c.inst2_b);
    EXPECT_EQ(after, c.after);
  }
}

TEST(MapTableForms, EveryFormKeepsTheRenameRules) {
  // The decoder-driven rename cases give the same entries in every form, and
  // the unsupported-word case renames nothing in any form.
  auto check = [](auto b) {
    b.rename(3, 0x21);
    b.pair(LDAH_3, ADDQ_3_3_4, 0x05);
    EXPECT_EQ(b.read().mt_inst2_taga, 0x21);
    b.clock();
    EXPECT_EQ(b.stored(3), 0x21);
    EXPECT_EQ(b.stored(4), 0x05);
    b.pair(SUBQ_1_2_3, MULQ_3_4_3, 0x30);
    EXPECT_EQ(b.read().mt_inst2_taga, 0x30);
    b.in.reset = true;
    EXPECT_EQ(b.read().mt_inst2_taga, NO_TAG);
    b.in.reset = false;
    b.clock();
    EXPECT_EQ(b.stored(3), 0x31);
    b.rename(31, 0x07);
    EXPECT_EQ(b.stored(31), NO_TAG);
  };
  check(rename_bench<reference_config>{});
  check(rename_bench<earlier_a_config>{});
  check(rename_bench<earlier_b_config>{});
}

// The edge the core runs finds the entries that retiring and completing tags
// touch through a tag index. On random traffic, with few distinct tags so
// that renames, completions and retirements of one tag meet in one cycle,
// and now and then any 8-bit value on every tag input, it must leave every
// entry as the per-entry edge does, before and after resets.
template <core_config C>
void by_tag_against_per_entry(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  auto tag = [&]() {
    if (pick(20) == 0) return static_cast<rob_tag>(pick(256));
    return pick(4) == 0 ? NO_TAG : static_cast<rob_tag>(pick(8) | (pick(3) == 0 ? R : 0));
  };
  auto reg = [&]() { return static_cast<uint8_t>(pick(4) == 0 ? 31 : pick(6)); };
  map_table<C> fast, plain;
  for (int cycle = 0; cycle < 20000; ++cycle) {
    map_cycle in;
    in.reset = pick(200) == 0;
    in.mt_inst1_rega = reg();
    in.mt_inst1_regb = reg();
    in.mt_inst1_dest = static_cast<uint8_t>(pick(64));  // bits above the index are ignored
    in.mt_inst2_rega = reg();
    in.mt_inst2_regb = reg();
    in.mt_inst2_dest = reg();
    in.dispatch_tag_1 = tag();
    in.dispatch_tag_2 = pick(4) == 0 ? in.dispatch_tag_1 : tag();
    in.dispatch_valid_1 = pick(3) != 0;
    in.dispatch_valid_2 = pick(3) != 0;
    in.retire_tag_1 = tag();
    in.retire_tag_2 = tag();
    in.cdb_tag_1 = tag();
    in.cdb_tag_2 = pick(5) == 0 ? in.cdb_tag_1 : tag();
    ASSERT_EQ(outputs(fast, in), outputs(plain, in)) << "cycle " << cycle;
    if constexpr (C.map_table_form == map_form::current) {
      // The read ports against each entry's own retirement check.
      auto port = [&](uint8_t r, bool inst2) -> rob_tag {
        const unsigned i = r & 31u;
        if (in.reset) return NO_TAG;
        const unsigned d1 = in.mt_inst1_dest & 31u;
        if (inst2 && i == d1 && d1 != 31 && in.dispatch_valid_1 && in.dispatch_tag_1 != NO_TAG)
          return in.dispatch_tag_1;
        const rob_tag t = fast.entry(i);
        const auto index = static_cast<rob_tag>(t & 0x3F);
        return i != 31 && (index == in.retire_tag_1 || index == in.retire_tag_2) ? NO_TAG : t;
      };
      const map_table_outputs expected{port(in.mt_inst1_rega, false), port(in.mt_inst1_regb, false),
                                       port(in.mt_inst2_rega, true), port(in.mt_inst2_regb, true)};
      ASSERT_EQ(outputs(fast, in), expected) << "cycle " << cycle;
    }
    rising_edge_by_tag(fast, in);
    rising_edge(plain, in);
    for (unsigned r = 0; r < 32; ++r)
      ASSERT_EQ(fast.entry(r), plain.entry(r)) << "cycle " << cycle << ", register " << r;
  }
}

TEST(MapTable, EdgeByTagMatchesThePerEntryEdge) {
  by_tag_against_per_entry<reference_config>(99);
  by_tag_against_per_entry<earlier_a_config>(100);
}

// The four ports' ready test at once against the test of each tag alone,
// every kind of tag on every port beside the others.
TEST(MapTable, ReadyPortsTestsEachPortsTag) {
  const rob_tag kinds[] = {0x00, 0x3f, R, R | 0x3f, 0x80, 0xbf, 0xc0, NO_TAG};
  const uint32_t ports[] = {ready_port_1a, ready_port_1b, ready_port_2a, ready_port_2b};
  for (unsigned k = 0; k < 8 * 8 * 8 * 8; ++k) {
    const rob_tag t[4] = {kinds[k % 8], kinds[k / 8 % 8], kinds[k / 64 % 8], kinds[k / 512]};
    const map_table_outputs out{t[0], t[1], t[2], t[3]};
    const uint32_t ready = ready_ports(out);
    uint32_t expect = 0;
    for (int p = 0; p < 4; ++p)
      if (t[p] >= TAG_READY_BIT && t[p] < 0x80) expect |= ports[p];
    EXPECT_EQ(ready, expect) << std::hex << int(t[0]) << " " << int(t[1]) << " " << int(t[2]) << " "
                             << int(t[3]);
  }
}
