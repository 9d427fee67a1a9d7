// Shortest decimal texts of doubles and singles, byte for byte as std::to_chars writes them, at a
// fraction of its cost: a run prints millions of them.
#pragma once

#include <cstddef>

namespace spectra::batch {

// Room that write_shortest may fill: more than its text, as it writes in pieces of fixed size.
inline constexpr std::size_t shortest_room = 48;

// Writes at `at` what std::to_chars(at, at + shortest_room, v) writes and returns its end: the
// fewest digits that read back to `v` (the nearest such, ties to even), in fixed or exponent
// notation, whichever is shorter, fixed on a tie.
char* write_shortest(char* at, double v);
char* write_shortest(char* at, float v);

}  // namespace spectra::batch
