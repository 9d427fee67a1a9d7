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

void read_name(std::span<char, name_length> name) {
  note_start(unit_stdin, "(A20)", direction::reading);
  unit& in = slot(unit_stdin);
  if (in.at_end()) fatal_end_of_file("read start");
  int k = 0;
  for (; k < field_width; ++k) {
    int c = in.get();
    if (c == '\n') {
      in.unget(c);
      break;
    }
    if (c == end_of_input) fatal_end_of_file("fmt");
    name[static_cast<std::size_t>(k)] = static_cast<char>(c);
  }
  std::fill(name.begin() + k, name.end(), ' ');
  // The rest of the line is dropped; a last line without a line end still counts.
  for (int c = in.get(); c != '\n' && c != end_of_input; c = in.get()) {
  }
  note_fixed_end();
}

}  // namespace spectra::io
