// The fatal run-time diagnostic and the diagnostic state behind it.
#include "io/fatal.h"

#include <cstdio>
#include <cstring>

#include "io/diag.h"
#include "io/run_time.h"
#include "io/slot.h"

namespace spectra::io {

diag_state& diag() {
  // Per thread: readers of different files on different threads each keep their own.
  thread_local diag_state state;
  return state;
}

namespace {
// Counts the fatal_to_caller objects alive on this thread, so nested ones keep `fatal` throwing
// until the outermost is destroyed.
thread_local int callers_catching = 0;
}  // namespace

fatal_to_caller::fatal_to_caller() { ++callers_catching; }
fatal_to_caller::~fatal_to_caller() { --callers_catching; }

// Any code other than the six named ones, such as 100, gives "unknown error".
const char* error_message(int code) {
  switch (code) {
    case err_null_file_name:
      return "null file name";
    case err_truncation:
      return "truncation failed in endfile";
    case err_list_input:
      return "incomprehensible list input";
    case err_no_space:
      return "out of free space";
    case err_cant_read:
      return "can't read file";
    case err_cant_write:
      return "can't write file";
    default:
      return "unknown error";
  }
}

void fatal(const char* context, const char* message) {
  // While any catcher lives on this thread, nothing is written and the run goes on: the caller
  // gets the context and message in the thrown fatal_stop.
  if (callers_catching > 0) throw fatal_stop{context, message};
  std::fprintf(stderr, "%s: %s\n", context, message);
  const diag_state& d = diag();
  const char* name = slot(d.slot).name();
  // A slot with no name gets the "(unnamed)" state line instead.
  if (name != nullptr) {
    std::fprintf(stderr, "apparent state: unit %d named %s\n", d.slot, name);
  } else {
    std::fprintf(stderr, "apparent state: unit %d (unnamed)\n", d.slot);
  }
  // The layout is null after note_fixed_end, so a finished fixed-width read prints no format line.
  if (d.layout != nullptr) std::fprintf(stderr, "last format: %s\n", d.layout);
  // Only the direction varies; the other three words are always the same.
  std::fprintf(stderr, "lately %s %s %s %s IO\n",
               d.dir == direction::reading ? "reading" : "writing", "sequential", "formatted",
               "external");
  abort_run();
}

void fatal_system(const char* context, int errnum) { fatal(context, std::strerror(errnum)); }

}  // namespace spectra::io
