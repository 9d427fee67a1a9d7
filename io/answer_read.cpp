// The console answers.
#include "io/answer_read.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "io/diag.h"
#include "io/fatal.h"
#include "io/free_read.h"
#include "io/slot.h"

namespace spectra::io {

namespace {
constexpr int field_width = 20;
constexpr const char* read_context = "fmt";
}  // namespace

void read_name(std::span<char, name_length> name) {
  note_start(slot_stdin, "(A20)", direction::reading);
  file_slot& in = slot(slot_stdin);
  if (in.at_end()) fatal_end_of_file("read start");
  int k = 0;
  for (; k < field_width; ++k) {
    int c = in.get_or_stop(read_context);
    if (c == '\n') {
      in.unget(c);
      break;
    }
    if (c == end_of_input) fatal_end_of_file(read_context);
    name[static_cast<std::size_t>(k)] = static_cast<char>(c);
  }
  std::fill(name.begin() + k, name.end(), ' ');
  // Blanks may follow; anything else would be cut off, and a cut name opens (or creates) another
  // file than the one meant. A last line without a line end still counts.
  for (int c = in.get_or_stop(read_context); c != '\n' && c != end_of_input;
       c = in.get_or_stop(read_context)) {
    if (c != ' ') fatal(read_context, "file name longer than 20 characters");
  }
  note_fixed_end();
}

float read_damping() {
  float h = 0;
  free_read rd;
  free_read_begin(rd, slot(slot_stdin), eof_mode::stop);
  free_read_real(rd, h);
  free_read_end(rd);
  // The oscillator has no meaning from critical damping on, and grows without bound below 0: a
  // damping of 5 meant as 5 % would give a table of NaN. Stopped before the output is named.
  if (!(h >= 0 && h < 1)) {
    // The shortest digits that give the stored value back, as the user would type it.
    char value[32];
    for (int digits = 1; digits <= 9; ++digits) {
      std::snprintf(value, sizeof value, "%.*G", digits, static_cast<double>(h));
      if (std::strtof(value, nullptr) == h) break;
    }
    char message[96];
    std::snprintf(message, sizeof message, "damping factor %s is outside 0 <= h < 1", value);
    note_start(slot_stdin, list_layout, direction::reading);
    fatal("list in", message);
  }
  return h;
}

std::optional<float> waiting_damping() {
  file_slot& in = slot(slot_stdin);
  const char* first = in.ahead();
  if (first == nullptr) return std::nullopt;
  // The same read on a slot of its own over the bytes held: its end is where they end.
  file_slot held(slot_stdin);
  held.attach_memory_view({first, static_cast<std::size_t>(in.ahead_end() - first)}, std::string());
  const diag_state before = diag();
  std::optional<float> h;
  {
    const fatal_to_caller catching;
    try {
      float value = 0;
      free_read rd;
      free_read_begin(rd, held, eof_mode::stop);
      free_read_real(rd, value);
      free_read_end(rd);
      h = value;
    } catch (const fatal_stop&) {
      // No damping to be had from these bytes alone.
    }
  }
  diag() = before;
  if (h && !(*h >= 0 && *h < 1)) return std::nullopt;
  return h;
}

}  // namespace spectra::io
