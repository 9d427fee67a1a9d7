// The name read of the console dialogue.
#include "io/name_read.h"

#include <algorithm>

#include "io/diag.h"
#include "io/fatal.h"
#include "io/unit.h"

namespace spectra::io {

namespace {
constexpr int field_width = 20;
}

namespace {

// Returns the next character; a failed system read stops the run, so that it is never taken for
// the end of the input.
int next(unit& in) {
  const int c = in.get();
  if (c == end_of_input && in.read_errno() != 0) fatal_system("fmt", in.read_errno());
  return c;
}

}  // namespace

void read_name(std::span<char, name_length> name) {
  note_start(unit_stdin, "(A20)", direction::reading);
  unit& in = slot(unit_stdin);
  if (in.at_end()) fatal_end_of_file("read start");
  int k = 0;
  for (; k < field_width; ++k) {
    int c = next(in);
    if (c == '\n') {
      in.unget(c);
      break;
    }
    if (c == end_of_input) fatal_end_of_file("fmt");
    name[static_cast<std::size_t>(k)] = static_cast<char>(c);
  }
  std::fill(name.begin() + k, name.end(), ' ');
  // Blanks may follow; anything else would be cut off, and a cut name opens (or creates) another
  // file than the one meant. A last line without a line end still counts.
  for (int c = next(in); c != '\n' && c != end_of_input; c = next(in)) {
    if (c != ' ') fatal_message("fmt", "file name longer than 20 characters");
  }
  note_fixed_end();
}

}  // namespace spectra::io
