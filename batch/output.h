// The CSV output of spectra-batch: its fields, and the output file written whole or not at all.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/output.h"

namespace spectra::batch {

using base::output_file;

// Appends `text` as one CSV field, quoted as RFC 4180 says when it holds a comma, a quote or a
// line end.
void append_field(std::string& line, std::string_view text);

// Room that write_shortest may fill: more than the longest text of a double (24 characters).
inline constexpr std::size_t shortest_room = 32;

// Writes at `at` the fewest digits that read back to `v` (the nearest such, ties to even), in
// fixed or exponent notation, whichever is shorter, fixed on a tie: std::to_chars's shortest form.
// Returns the text's end.
inline char* write_shortest(char* at, double v) {
  return std::to_chars(at, at + shortest_room, v).ptr;
}
inline char* write_shortest(char* at, float v) {
  return std::to_chars(at, at + shortest_room, v).ptr;
}

// Appends the shortest decimal text that reads back to `v`, or to the single `v` when `single`.
void append_number(std::string& line, double v, bool single);

}  // namespace spectra::batch
