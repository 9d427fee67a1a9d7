// Start-up and end of the run.
#include "io/run_time.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "io/diag.h"
#include "io/fatal.h"
#include "io/slot.h"

namespace spectra::io {

namespace {

std::atomic_flag closed = ATOMIC_FLAG_INIT;

void closing_at_exit() { end_of_run_closing(); }

// Memory is a resource like a file: running out of it ends the run through the fatal
// diagnostic, never through the C++ run time's terminate. The context follows what the run was
// doing: names and labels while reading, lines and the sweep once the output is open.
void on_no_memory() {
  fatal_error(diag().dir == direction::reading ? "no space" : "malloc failure", err_no_space);
}

// Writes `text` on standard error through the descriptor: safe in a handler.
void put_error_text(const char* text) {
  for (std::size_t done = 0, n = std::strlen(text); done < n;) {
    const ssize_t wrote = ::write(2, text + done, n - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

// Per thread: the handlers run on the calling thread of the run, every other thread blocks them.
thread_local volatile std::sig_atomic_t holds = 0;
thread_local volatile std::sig_atomic_t end_pending = 0;
volatile std::sig_atomic_t ending = 0;

// The end with status 1: the closing, then the process ends without the C library's exit, which
// frees memory and would wait for an allocator lock that the interrupted code may hold.
[[noreturn]] void end_with_status_1() {
  end_pending = 0;
  end_of_run_closing();
  ::_exit(1);
}

// The interrupt and the termination request: the text at once, the end at once or, inside an
// end_hold, when it goes. A second signal finds the end under way and adds nothing.
void end_by_signal(const char* text) {
  if (ending != 0) return;
  ending = 1;
  put_error_text(text);
  if (holds > 0) {
    end_pending = 1;
    return;
  }
  end_with_status_1();
}

extern "C" void on_fpe(int) { abnormal_end("Floating Exception"); }
extern "C" void on_abort(int) { abnormal_end("IOT Trap"); }
extern "C" void on_interrupt(int) { end_by_signal("Interrupt\n"); }
extern "C" void on_terminate(int) { end_by_signal("Killed\n"); }

}  // namespace

void start_up() {
  // Round to nearest, all exceptions masked, no flush-to-zero: infinities and NaNs flow on.
  std::fesetenv(FE_DFL_ENV);
  std::set_new_handler(on_no_memory);
  std::signal(SIGFPE, on_fpe);
  std::signal(SIGABRT, on_abort);
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  if (before.sa_handler != SIG_IGN) std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_terminate);
  slot(slot_stderr).attach_console(2);
  slot(slot_stdin).attach_input(0, std::string(), false);
  slot(slot_stdout).attach_console(1);
  std::atexit(closing_at_exit);
}

end_hold::end_hold() noexcept {
  holds = holds + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

end_hold::~end_hold() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  holds = holds - 1;
  if (holds == 0 && end_pending != 0) end_with_status_1();
}

void end_of_run_closing() {
  const end_hold hold;
  if (closed.test_and_set() || !slots_exist()) return;
  for (int u = 0; u <= max_slot; ++u) {
    file_slot& s = slot(u);
    if (!s.is_open()) continue;
    if (u == slot_stderr || u == slot_stdin || u == slot_stdout) {
      s.disconnect();  // what standard output holds is written out; nothing is closed
      continue;
    }
    s.close();
  }
}

void abnormal_end(const char* text) {
  put_error_text(text);
  put_error_text("\n");
  abort_run();
}

void abort_run() {
  std::fflush(stderr);
  end_of_run_closing();
  std::fflush(stderr);
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace spectra::io
