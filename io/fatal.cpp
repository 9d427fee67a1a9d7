// The fatal run-time diagnostic and the diagnostic state behind it.
#include "io/fatal.h"

#include <cstdio>
#include <cstring>

#include "io/diag.h"
#include "io/run_time.h"
#include "io/unit.h"

namespace spectra::io {

diag_state& diag() {
  static diag_state state;
  return state;
}

const char* error_message(int number) {
  switch (number) {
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

namespace {

[[noreturn]] void finish() {
  const diag_state& d = diag();
  const char* name = slot(d.unit).name();
  if (name != nullptr) {
    std::fprintf(stderr, "apparent state: unit %d named %s\n", d.unit, name);
  } else {
    std::fprintf(stderr, "apparent state: unit %d (unnamed)\n", d.unit);
  }
  if (d.layout != nullptr) std::fprintf(stderr, "last format: %s\n", d.layout);
  std::fprintf(stderr, "lately %s %s %s %s IO\n",
               d.dir == direction::reading ? "reading" : "writing", "sequential", "formatted",
               "external");
  abort_run();
}

}  // namespace

void fatal_end_of_file(const char* context) {
  std::fprintf(stderr, "%s: end of file\n", context);
  finish();
}

void fatal_error(const char* context, int number) {
  std::fprintf(stderr, "%s: %s\n", context, error_message(number));
  finish();
}

void fatal_system(const char* context, int errnum) {
  // The layout perror gives: context, colon, blank, the system's text.
  std::fprintf(stderr, "%s: %s\n", context, std::strerror(errnum));
  finish();
}

void fatal_message(const char* context, const char* message) {
  std::fprintf(stderr, "%s: %s\n", context, message);
  finish();
}

}  // namespace spectra::io
