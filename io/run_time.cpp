// Start-up and end of the run.
#include "io/run_time.h"

#include <signal.h>

#include <atomic>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

extern "C" void on_fpe(int) { abnormal_end("Floating Exception"); }
extern "C" void on_abort(int) { abnormal_end("IOT Trap"); }
extern "C" void on_interrupt(int) {
  std::fputs("Interrupt\n", stderr);
  std::exit(1);
}
extern "C" void on_terminate(int) {
  std::fputs("Killed\n", stderr);
  std::exit(1);
}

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

void end_of_run_closing() {
  if (closed.test_and_set()) return;
  for (int u = 0; u <= max_slot; ++u) {
    file_slot& s = slot(u);
    if (!s.is_open()) continue;
    if (u == slot_stderr || u == slot_stdin || u == slot_stdout) {
      s.abandon();  // disconnected, not closed
      continue;
    }
    s.close();
  }
  std::fflush(stdout);
}

void abnormal_end(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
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
