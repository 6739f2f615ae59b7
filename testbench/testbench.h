// The test bench: clocks a processor and the unified memory model, drives the
// reset sequence, loads "program.mem", counts cycles and retired instructions,
// writes "pipeline.out" and "writeback.out" every cycle after reset and prints
// the final report when the processor reports a non-zero error status.
//
// Time: the clock period is 10 units; rising edges at 5 + 10k, falling edges
// at 10 + 10k. Reset is high from time 0 for `reset_edges` rising edges and
// falls 1 unit after the last (136 for 14). The image is copied into memory
// after the second rising edge (15). After reset, every cycle is:
//   falling edge   memory model, then settle
//   + 2            trace line, writeback line, status check
//   rising edge    counters, every register of the processor, then settle
#pragma once
#include <array>

#include <poll.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "sim/hex_image.h"
#include "sim/malloc_ptr.h"
#include "sim/sim_time.h"
#include "testbench/mem.h"
#include "testbench/output_file.h"
#include "testbench/pipe_print.h"
#include "testbench/ports.h"
#include "testbench/text_format.h"

namespace coresim {

// Build parameters of the harness for one kind of core.
struct harness_config {
  unsigned reset_edges;    // rising edges with reset high
  unsigned mem_tag_count;  // memory tags 1..mem_tag_count
  unsigned mem_latency;    // falling edges from a load's acceptance to its return
  // Fetch columns of the trace: 2 (trace_fetch_IR_1 and _2) for the
  // out-of-order core; 1 for the in-order core, whose five columns are
  // IF (trace_fetch_*) and ID, EX, MEM, WB (trace_columns 0-3).
  unsigned fetch_columns = 2;
  // The edges of a cycle after reset as calls of their own: for a core
  // whose settles are large (the out-of-order core), where the loop would
  // otherwise keep its own registers around them.
  bool edge_calls = false;
};

inline constexpr harness_config ooo_harness{14, 15, 4, 2, true};
inline constexpr harness_config base_harness{4, 8, 0, 1};

// Where the test bench reads and writes.
struct testbench_files {
  std::string program = "program.mem";
  std::string pipeline = "pipeline.out";
  std::string writeback = "writeback.out";
  std::FILE* out = stdout;  // reset messages and the report
  std::FILE* err = stderr;  // refusals before the run
  // The program name that begins each message on err.
  const char* name = "coresim";
};

// Result of a bounded run: whether the run has ended and, if so, the exit
// status of the program (0 after a report, 1 when it was refused).
struct run_status {
  bool ended = false;
  int exit_status = 0;
};

// The mnemonic of an instruction word packed right-aligned in 64 bits (last
// character in bits 7:0): "-" when not valid, as the trace printer names it.
inline uint64_t get_instr_string(uint32_t IR, bool valid) { return instr_mnemonic(IR, valid).packed; }

namespace detail {
// The first stop signal that arrived while run() is in progress (later ones
// are absorbed); the loop checks it every cycle, and the loader and the
// opening of the output files between calls.
inline volatile std::sig_atomic_t stop_signal = 0;
inline void on_stop_signal(int sig) {
  if (stop_signal == 0) stop_signal = sig;
}
// The signals that stop a run and keep its files: an interrupt or quit from
// the terminal, a kill, a closed terminal or dropped login, a closed pipe,
// the CPU-time limit, an alarm (`timeout -s ALRM`, a batch system).
inline constexpr std::array<int, 7> stop_signals{SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU, SIGALRM};
// While the files are completed after a stop, a timer ticks this often so
// that a write blocked on a reader that does not read returns.
inline constexpr long completion_tick_us = 20000;
}  // namespace detail

template <processor_model P, harness_config H = ooo_harness>
class testbench {
  static_assert(H.reset_edges >= 2, "the image is loaded after the second rising edge");
  static_assert(H.fetch_columns == 1 || H.fetch_columns == 2);

 public:
  using memory_type = mem<H.mem_tag_count, H.mem_latency>;
  static constexpr sim_time clock_period = 10;
  static constexpr sim_time reset_release_time = clock_period * H.reset_edges - 4;

  testbench() = default;
  explicit testbench(testbench_files files) : files_(std::move(files)) {}
  testbench(const testbench&) = delete;
  testbench& operator=(const testbench&) = delete;
  ~testbench() { close_files(); }

  // The whole run: returns the exit status (0 after the report, 1 when the
  // program image or an output file is refused or a write to an output
  // fails: see fail()). A stop signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE,
  // SIGQUIT, SIGXCPU, SIGALRM) ends the run at any point, also the report:
  // the files are completed and closed and standard output is flushed, with
  // every further stop signal absorbed, and the process then ends by the
  // first signal. A signal ends a wait at once (an output file that is a
  // FIFO without a reader, a write that a reader does not take); an output
  // whose reader does not read is left as it is. A signal the caller
  // ignores (a background job's SIGINT, nohup's SIGHUP) stays ignored.
  int run() {
    std::array<struct sigaction, detail::stop_signals.size()> old{};
    detail::stop_signal = 0;
    catch_stop_signals(&old);
    // A write past the file-size limit fails with EFBIG (a message) instead
    // of killing the process.
    // clang-format off
    struct sigaction ignore {}, old_xfsz {};
    // clang-format on
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_xfsz);
    run_status status = run(0);
    while (!status.ended && detail::stop_signal == 0) status = run(UINT64_MAX);

    // A stop signal from here on, until the caller's dispositions are back,
    // waits: then it takes the caller's action over complete files.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int s : detail::stop_signals) sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, &before);
    const int sig = detail::stop_signal;
    if (sig == 0) {
      for (std::size_t k = 0; k < old.size(); ++k) sigaction(detail::stop_signals[k], &old[k], nullptr);
      sigaction(SIGXFSZ, &old_xfsz, nullptr);
      sigprocmask(SIG_SETMASK, &before, nullptr);
      return status.exit_status;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    complete_after_stop();
    // The first signal ends the process; the others wait, blocked, and go with it.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    std::signal(sig, SIG_DFL);
    sigset_t first;
    sigemptyset(&first);
    sigaddset(&first, sig);
    sigprocmask(SIG_UNBLOCK, &first, nullptr);
    std::raise(sig);
    return 128 + sig;
  }

  // A bounded run: starts the run if it has not started, then simulates at
  // most `max_cycles` further cycles after reset (one trace line each). Stops
  // early at the report or when a stop signal has arrived.
  run_status run(uint64_t max_cycles) {
    if (phase_ == phase::before) {
      const int refused = start();
      if (refused != 0) {
        phase_ = phase::ended;
        exit_status_ = refused;
      } else {
        phase_ = phase::running;
      }
    }
    // A cycle that ends the run leaves the running phase: the phase is then
    // looked at once, not before every cycle.
    if (phase_ == phase::running) {
      const uint64_t first = cycles_after_reset_;
      for (uint64_t k = 0; k < max_cycles && detail::stop_signal == 0; ++k)
        if (!cycle()) break;
      // Still running: the time of the rising edge that ended the last cycle.
      if (phase_ == phase::running && cycles_after_reset_ != first) now_ = trace_time() - 7;
    }
    return {phase_ == phase::ended, exit_status_};
  }

  // One cycle at a time, for a test that looks at the processor at every
  // trace line: the first call starts the run and takes cycle 0 up to its
  // trace; each later call the rising edge that ends the traced cycle, then
  // the next cycle up to its trace. A run is driven by step() or by run(),
  // not by both.
  run_status step() {
    if (phase_ == phase::before)
      run(0);
    else if (phase_ == phase::running)
      end_cycle();
    if (phase_ == phase::running) {
      cycle_to_trace();
      now_ = trace_time();
    }
    return {phase_ == phase::ended, exit_status_};
  }

  // Completes and closes "pipeline.out" (with its final newline) and
  // "writeback.out" of a run that has not reached its report. Returns false
  // when a write or close failed (see fail()).
  bool close_files() {
    if (ppfile == &pipeline_file_) print_close();
    if (const int error = pipeline_file_.close()) fail(files_.pipeline, error);
    if (const int error = writeback_file_.close()) fail(files_.writeback, error);
    return !failed_;
  }

  P& processor() { return pipeline_0_; }
  const P& processor() const { return pipeline_0_; }
  memory_type& memory() { return memory_; }
  const memory_type& memory() const { return memory_; }
  uint32_t elapsed_cycles() const { return elapsed_cycles_; }
  uint32_t instr_count() const { return instr_count_; }
  sim_time now() const { return now_; }

  // The mnemonics of trace columns 1, 3, 4, 5 and 6 (get_instr_string of each
  // column's word and valid bit), for whoever wants to look at them.
  std::array<uint64_t, 5> trace_mnemonics() const {
    const pipeline_trace_ports& t = pipeline_0_.trace_ports();
    return {get_instr_string(t.trace_fetch_IR_1, t.trace_fetch_valid),
            get_instr_string(t.trace_columns[0].IR, t.trace_columns[0].valid),
            get_instr_string(t.trace_columns[1].IR, t.trace_columns[1].valid),
            get_instr_string(t.trace_columns[2].IR, t.trace_columns[2].valid),
            get_instr_string(t.trace_columns[3].IR, t.trace_columns[3].valid)};
  }

 private:
  enum class phase : uint8_t { before, running, ended };

  // The stop handler, without SA_RESTART: a signal breaks off a blocked
  // open or write. It runs with every stop signal blocked: two that are
  // pending together are handled in the order of their numbers, not
  // (as the kernel would stack their handlers) the higher one first.
  static struct sigaction stop_action() {
    struct sigaction action {};
    action.sa_handler = detail::on_stop_signal;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (const int s : detail::stop_signals) sigaddset(&action.sa_mask, s);
    return action;
  }

  // Sets the stop handler for each stop signal that is not ignored; `old`
  // receives the dispositions found.
  static void catch_stop_signals(std::array<struct sigaction, detail::stop_signals.size()>* old) {
    const struct sigaction action = stop_action();
    for (std::size_t k = 0; k < detail::stop_signals.size(); ++k) {
      struct sigaction found {};
      sigaction(detail::stop_signals[k], nullptr, &found);
      (*old)[k] = found;
      if (found.sa_handler != SIG_IGN) sigaction(detail::stop_signals[k], &action, nullptr);
    }
  }

  // After a stop signal: both trace files are written out and closed and
  // standard output is flushed, each given up when its reader takes nothing
  // for a while (output_file::stall_limit_ms). A timer (SIGALRM, caught for
  // this even where the caller ignores it) wakes a write blocked on such a
  // reader; further stop signals only do the same.
  void complete_after_stop() {
    const struct sigaction action = stop_action();
    sigaction(SIGALRM, &action, nullptr);
    const struct itimerval tick {
      {0, detail::completion_tick_us}, { 0, detail::completion_tick_us }
    };
    setitimer(ITIMER_REAL, &tick, nullptr);
    writeback_file_.begin_completion();
    pipeline_file_.begin_completion();
    close_files();
    flush_out_after_stop();
    const struct itimerval off {};
    setitimer(ITIMER_REAL, &off, nullptr);
  }

  // Standard output after a stop: flushed once its reader can take more
  // (a pipe, a terminal), waiting at most output_file::stall_limit_ms.
  void flush_out_after_stop() {
    const int fd = fileno(files_.out);
    if (fd >= 0 && __fpending(files_.out) != 0) {
      struct pollfd p {
        fd, POLLOUT, 0
      };
      for (int waited = 0; waited < output_file::stall_limit_ms; waited += 10) {
        const int ready = ::poll(&p, 1, 10);
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) break;
      }
      if ((p.revents & POLLOUT) == 0) return;  // the reader takes nothing: left as it is
    }
    std::fflush(files_.out);
  }

  // 76 spaces, then the bus column's title.
  static constexpr char header_line_1[] =
      "                                        "
      "                                    D-MEM Bus &\n";

  // ------------------------------------------------------------ start-up

  // Reads the image and opens the output files (refusing with a message and
  // status 1), then runs the reset sequence up to reset release.
  // Nothing is written and no file is emptied before the checks: a refused
  // run leaves every file as it found it (and removes the output files it
  // created). A failed allocation is a refusal too.
  int start() {
    // The image (64 KB) from the C allocator, which says when there is no room.
    static_assert(std::is_trivially_destructible_v<hex_image>);
    malloc_ptr<hex_image> image;
    try {
      if (void* room = std::calloc(1, sizeof(hex_image))) image.reset(new (room) hex_image);
      if (!image) {
        std::fprintf(files_.err, "%s: out of memory\n", files_.name);
        return 1;
      }
      if (const auto error = read_hex_image(files_.program, *image, &detail::stop_signal)) {
        if (!error->stopped)
          std::fprintf(files_.err, "%s\n", hex_image_message(files_.program, *error, files_.name).c_str());
        return 1;
      }
      if (!open_output(writeback_file_, files_.writeback)) return 1;
      if (!open_output(pipeline_file_, files_.pipeline)) {
        writeback_file_.discard();
        return 1;
      }
    } catch (const std::bad_alloc&) {
      writeback_file_.discard();
      pipeline_file_.discard();
      std::fprintf(files_.err, "%s: out of memory\n", files_.name);
      return 1;
    }
    if (const char* const* same = same_file()) {
      std::fprintf(files_.err, "%s: %s and %s are the same file\n", files_.name, same[0], same[1]);
      writeback_file_.discard();
      pipeline_file_.discard();
      return 1;
    }
    for (auto [file, name] :
         {std::pair{&writeback_file_, &files_.writeback}, std::pair{&pipeline_file_, &files_.pipeline}}) {
      const int error = file->lock();
      if (error == 0) continue;
      if (error == EWOULDBLOCK) {
        std::fprintf(files_.err, "%s: %s: another run is writing it\n", files_.name, name->c_str());
      } else {
        std::fprintf(files_.err, "%s: %s: %s\n", files_.name, name->c_str(), std::strerror(error));
      }
      // The other run may be writing a file this one created: it stays.
      writeback_file_.abandon();
      pipeline_file_.abandon();
      return 1;
    }

    // Time 0: clock and reset low, the message, then reset high.
    now_ = 0;
    message("@@\n@@\n@@  %t  Asserting System reset......");
    reset_ = true;
    elapsed_cycles_ = 0;
    instr_count_ = 0;
    pipeline_0_.settle(reset_, memory_.reply());

    for (unsigned k = 1; k <= H.reset_edges; ++k) {
      now_ = clock_period * k - 5;
      rising_edge();
      if (k == 2) image->apply(memory_.unified_memory);
      if (k == H.reset_edges) break;
      now_ = clock_period * k;
      falling_edge();
      message("@@\n@@  %t : System STILL at reset, can't show anything\n@@");
    }

    now_ = reset_release_time;
    reset_ = false;
    pipeline_0_.settle(reset_, memory_.reply());
    message("@@  %t  Deasserting System reset......\n@@\n@@");
    writeback_file_.start();
    pipeline_file_.start();
    ppfile = &pipeline_file_;
    cycle_count = 0;
    print_header(header_line_1);
    print_header("Cycle:      IF      |     ID      |     EX      |     MEM     |     WB      Reg Result");
    return failed_ ? 1 : 0;
  }

  // Two of the image, the trace files and standard output that are one
  // regular file: their names, or nullptr. (A device such as /dev/null may
  // take any number of outputs.)
  const char* const* same_file() {
    struct named {
      const char* name;
      struct stat st;
      bool regular;
    };
    std::array<named, 4> files{};
    files[0].name = files_.program.c_str();
    files[0].regular = ::stat(files_.program.c_str(), &files[0].st) == 0;
    files[1].name = files_.pipeline.c_str();
    files[1].regular = ::fstat(pipeline_file_.descriptor(), &files[1].st) == 0;
    files[2].name = files_.writeback.c_str();
    files[2].regular = ::fstat(writeback_file_.descriptor(), &files[2].st) == 0;
    files[3].name = "standard output";
    const int out_fd = fileno(files_.out);
    files[3].regular = out_fd >= 0 && ::fstat(out_fd, &files[3].st) == 0;
    for (named& f : files) f.regular = f.regular && S_ISREG(f.st.st_mode);
    for (std::size_t a = 0; a < files.size(); ++a) {
      for (std::size_t b = a + 1; b < files.size(); ++b) {
        if (files[a].regular && files[b].regular && files[a].st.st_dev == files[b].st.st_dev &&
            files[a].st.st_ino == files[b].st.st_ino) {
          same_names_ = {files[a].name, files[b].name};
          return same_names_.data();
        }
      }
    }
    return nullptr;
  }

  bool open_output(output_file& file, const std::string& path) {
    const int error = file.open(path, &detail::stop_signal);
    if (error == 0) return true;
    if (error == EINTR) return false;  // given up for a stop signal
    std::fprintf(files_.err, "%s: %s: %s\n", files_.name, path.c_str(), std::strerror(error));
    return false;
  }

  // A message on the output stream with "%t" replaced by the time, and a newline.
  void message(const char* format) {
    if (failed_) return;
    char stamp[21];
    format_time(now_, stamp);
    for (const char* p = format; *p != '\0'; ++p) {
      if (p[0] == '%' && p[1] == 't') {
        std::fputs(stamp, files_.out);
        ++p;
      } else {
        std::fputc(*p, files_.out);
      }
    }
    std::fputc('\n', files_.out);
    check_out();
  }

  // ------------------------------------------------------------- failures

  // A failed write, flush or close of an output ends the run at once: a
  // message on standard error naming the file and the error, nothing more
  // written to any output (what the buffers hold is dropped), exit status 1,
  // and no report. A write that a stop signal broke off (a closed pipe with
  // SIGPIPE caught, an interrupted write) is the signal's business instead:
  // the run ends by it, without a message.
  void fail(const std::string& name, int error) {
    phase_ = phase::ended;
    exit_status_ = 1;
    if (failed_) return;
    failed_ = true;
    if (!((error == EPIPE || error == EINTR) && detail::stop_signal != 0)) {
      std::fprintf(files_.err, "%s: %s: %s\n", files_.name, name.c_str(), std::strerror(error));
      std::fflush(files_.err);
    }
    if (detail::stop_signal != 0) return;  // run() still completes the files before the signal
    if (ppfile == &pipeline_file_) ppfile = nullptr;
    pipeline_file_.abandon();
    writeback_file_.abandon();
    __fpurge(files_.out);
  }

  // printf to standard output, unless an output has failed.
  __attribute__((format(printf, 2, 3))) void print_out(const char* format, ...) {
    if (failed_) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(files_.out, format, args);
    va_end(args);
    check_out();
  }

  // Standard output: a failed write shows in the stream's error flag.
  void check_out() {
    if (std::ferror(files_.out)) [[unlikely]]
      fail("standard output", errno != 0 ? errno : EIO);
  }

  // The trace files: a failed write shows as the file's error.
  void check_trace_files() {
    if (const int error = pipeline_file_.error()) fail(files_.pipeline, error);
    if (const int error = writeback_file_.error()) fail(files_.writeback, error);
  }

  // ------------------------------------------------------------- edges

  // Counters and every register of the processor take their next values from
  // the values settled before the edge; then the new values settle.
  void rising_edge() {
    if (reset_) {
      elapsed_cycles_ = 0;
      instr_count_ = 0;
    } else {
      count_cycle();
    }
    clock_processor(reset_);
  }

  // The counters at a rising edge with reset low.
  void count_cycle() {
    const pipeline_trace_ports& t = pipeline_0_.trace_ports();
    elapsed_cycles_ += 1;
    instr_count_ += t.pipeline_retire_count & 0xfu;
  }

  // The processor's registers at a rising edge, then the settle after it.
  // Each edge has a form of its own for the cycles after reset, whose
  // settles then take reset low as a constant (a call of its own where
  // H.edge_calls says so).
  [[gnu::always_inline]] void clock_processor_with(bool reset) {
    pipeline_0_.rising_edge();
    if constexpr (request_settling<P>)
      pipeline_0_.settle_request(reset, memory_.reply());
    else
      pipeline_0_.settle(reset, memory_.reply());
  }
  void clock_processor(bool reset) { clock_processor_with(reset); }
  [[gnu::noinline]] void clock_processor_reset_low_call() { clock_processor_with(false); }
  void clock_processor_reset_low() {
    if constexpr (H.edge_calls)
      clock_processor_reset_low_call();
    else
      clock_processor_with(false);
  }

  void falling_edge() { falling_edge(reset_); }

  [[gnu::always_inline]] void falling_edge_with(bool reset) {
    const mem_request& request = pipeline_0_.bus_request();
    memory_.falling_edge(request);
    pipeline_0_.settle(reset, memory_.reply());
  }
  void falling_edge(bool reset) { falling_edge_with(reset); }
  [[gnu::noinline]] void falling_edge_reset_low_call() { falling_edge_with(false); }
  void falling_edge_reset_low() {
    if constexpr (H.edge_calls)
      falling_edge_reset_low_call();
    else
      falling_edge_with(false);
  }

  // One cycle after reset: falling edge, trace, and the rising edge that
  // ends it. Returns whether the run goes on.
  bool cycle() {
    if (!cycle_to_trace()) return false;
    end_cycle();
    return true;
  }

  // The time of the trace of the cycle in progress: 2 after its falling
  // edge. After reset the time is not kept cycle by cycle; it is set from
  // the count of cycles where it is shown (the report) or asked for (when
  // run() or step() returns).
  sim_time trace_time() const { return clock_period * (H.reset_edges + cycles_after_reset_) + 2; }

  // The falling edge and the trace of a cycle; a report or a failed write
  // ends the run. Returns whether the run goes on. Reset is low.
  bool cycle_to_trace() {
    falling_edge_reset_low();
    trace();
    if ((pipeline_file_.error() | writeback_file_.error()) != 0) [[unlikely]] {
      now_ = trace_time();
      check_trace_files();
      return false;
    }
    const uint8_t status = pipeline_0_.trace_ports().pipeline_error_status & 0xfu;
    if (status == STATUS_RUNNING) [[likely]]
      return true;
    now_ = trace_time();
    report(status);
    phase_ = phase::ended;
    exit_status_ = failed_ ? 1 : 0;
    return false;
  }

  // The rising edge that ends the traced cycle (reset is low).
  void end_cycle() {
    count_cycle();
    clock_processor_reset_low();
    ++cycles_after_reset_;
  }

  // ------------------------------------------------------------- output

  void trace() {
    const pipeline_trace_ports& t = pipeline_0_.trace_ports();
    const mem_request& request = pipeline_0_.bus_request();
    // Both files are open while the run goes on (ppfile is the trace file);
    // a line after close_files() stays in the buffer, which a closed file
    // drops.
    print_line_one_pass(pipeline_file_, t, request, memory_.reply(), H.fetch_columns);
    if ((t.pipeline_retire_count & 0xfu) != 0) {
      char* p = put_writeback_pc(writeback_file_.reserve(64), t.pipeline_commit_next_pc - 4);
      if (t.pipeline_commit_wr_valid) {
        p = put_writeback_register(p, t.pipeline_commit_wr_idx & 0x1fu);
        p = text::put_hex(p, t.pipeline_commit_wr_data, 16);
      } else {
        p = text::put_text(p, "---");
      }
      *p++ = '\n';
      writeback_file_.commit(p);
    }
  }

  // The trace files are closed first, so that the report, which says the
  // run is complete, is printed only over a whole trace. A stop signal ends
  // it (run() then ends the process by the signal).
  void report(uint8_t status) {
    if (!close_files() || detail::stop_signal != 0) return;
    message("@@@ Unified Memory contents hex on left, decimal on right: ");
    // show_mem_with_decimal(0, 8191)
    message("@@@");
    bool run = false;
    for (std::size_t k = 0; k < memory_type::lines && !failed_ && detail::stop_signal == 0; ++k) {
      const uint64_t v = memory_.unified_memory[k];
      if (v != 0) {
        print_out("@@@ mem[%5zu] = %016llx : %llu\n", 8 * k, static_cast<unsigned long long>(v),
                  static_cast<unsigned long long>(v));
        run = true;
      } else if (run) {
        message("@@@");
        run = false;
      }
    }
    message("@@@");

    message("@@  %t : System halted\n@@");
    switch (status) {
      case STATUS_MEMORY_ERROR: message("@@@ System halted on memory error"); break;
      case STATUS_HALTED: message("@@@ System halted on HALT instruction"); break;
      case STATUS_ILLEGAL: message("@@@ System halted on illegal instruction"); break;
      default: print_out("@@@ System halted on unknown error code %x\n", status); break;
    }
    message("@@@\n@@");

    // show_clk_count
    const double cpi = (static_cast<double>(elapsed_cycles_) + 1.0) / static_cast<double>(instr_count_);
    print_out("@@  %u cycles / %u instrs = %f CPI\n@@\n", static_cast<unsigned>(elapsed_cycles_ + 1u),
              static_cast<unsigned>(instr_count_), cpi);
    print_out("@@  %4.2f ns total time to execute\n@@\n\n", static_cast<double>(elapsed_cycles_) * 30.0);
    if (!failed_ && std::fflush(files_.out) != 0) fail("standard output", errno);
    check_out();
  }

  // ------------------------------------------------------------- state

  testbench_files files_;
  P pipeline_0_{};
  memory_type memory_{};
  output_file writeback_file_;
  output_file pipeline_file_;

  // The two counters lie apart: side by side, the compiler adds them as one
  // vector at every rising edge, in more instructions than two adds.
  uint32_t elapsed_cycles_ = 0;
  bool reset_ = false;
  uint32_t instr_count_ = 0;
  uint64_t cycles_after_reset_ = 0;  // cycles after reset, not wrapping: drives the time
  sim_time now_ = 0;                 // after reset, set from the cycles: see trace_time()
  phase phase_ = phase::before;
  int exit_status_ = 0;
  bool failed_ = false;  // an output failed: see fail()
  std::array<const char*, 2> same_names_{};
};

}  // namespace coresim
